#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>
#include <utility>

namespace folvia::tasks {

// Hands what `future` gives to `done` on the thread of `context` once it finishes; the result
// is moved, never copied. A future that ends cancelled (or with a failure, which Qt counts as
// cancelled) calls nothing, and neither does one that ends after `context` is gone: the watcher
// belongs to `context`, where a continuation on a destroyed context would trip Qt.
template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject* context, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, watcher, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        QFuture<T> finished = watcher->future();
        if (finished.isCanceled())
            return;
        if constexpr (std::is_void_v<T>) {
            done();
        } else {
            if (finished.resultCount() == 0)
                return;
            done(finished.takeResult());
        }
    });
    watcher->setFuture(std::move(future));
}

// Runs `work` on `pool` and hands its result to `done` on the thread of `context` (the GUI
// thread for the model); the result is moved, never copied, so large lists cost nothing there. When `context` is gone by then, `done` is dropped. `work` must not
// throw: it turns failures into values, and must not touch `context`.
template <typename Work, typename Done>
void run(QThreadPool* pool, QObject* context, Work work, Done done)
{
    whenFinished(QtConcurrent::run(pool, std::move(work)), context, std::move(done));
}

template <typename Work, typename Done>
void run(QObject* context, Work work, Done done)
{
    run(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

// As run(), for callers that wait for the outcome: the returned future finishes with what
// `done` returns, once `done` has run on the thread of `context`. When `context` is gone
// first, `done` is dropped and the future finishes cancelled, so a waiter is never left
// hanging.
template <typename Work, typename Done>
auto promised(QThreadPool* pool, QObject* context, Work work, Done done)
{
    using Result = decltype(work());
    using Answer = typename std::conditional_t<std::is_void_v<Result>, std::invoke_result<Done&>,
                                               std::invoke_result<Done&, Result>>::type;
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> future = promise->future();
    run(pool, context, std::move(work), [promise, done = std::move(done)](auto&&... result) mutable {
        if constexpr (std::is_void_v<Answer>)
            done(std::forward<decltype(result)>(result)...);
        else
            promise->addResult(done(std::forward<decltype(result)>(result)...));
        promise->finish();
    });
    return future;
}

template <typename Work, typename Done>
auto promised(QObject* context, Work work, Done done)
{
    return promised(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

}
