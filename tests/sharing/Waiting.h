#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>

namespace folvia::test {

// Runs the event loop until `future` has finished; false after `ms`.
template <typename T>
bool waitFor(const QFuture<T>& future, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}
