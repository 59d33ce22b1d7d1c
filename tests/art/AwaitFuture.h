#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>

#include <gtest/gtest.h>

namespace folvia::test {

// Runs the event loop until the future finishes (failing the test after 30 s) and gives its
// result, or a default value when it has none.
template <typename T>
T await(QFuture<T> future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T{};
}

}
