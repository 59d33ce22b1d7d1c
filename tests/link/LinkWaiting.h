#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace folvia::test {

// Runs the event loop until `done()` holds; false after `ms`. The link's events arrive through
// the event loop, so this waits for the event that ends the work, not for a time.
template <typename Done>
bool waitUntil(Done done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}
