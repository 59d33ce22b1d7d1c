#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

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

// Runs `call` with a callback and the event loop until it answers.
template <typename Result>
Result await(const std::function<void(std::function<void(Result)>)>& call)
{
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    call([promise](Result result) {
        promise->addResult(std::move(result));
        promise->finish();
    });
    if (!waitFor(future)) {
        ADD_FAILURE() << "no answer in time";
        return {};
    }
    return future.result();
}

}
