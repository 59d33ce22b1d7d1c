#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace folvia::tasks {

// Runs `work` on `pool` and hands its result to `done` on the thread of `context` (the GUI
// thread for the model). When `context` is gone by then, `done` is dropped. `work` must not
// throw: it turns failures into values, and must not touch `context`.
template <typename Work, typename Done>
void run(QThreadPool* pool, QObject* context, Work work, Done done)
{
    using Result = decltype(work());
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, watcher, [watcher, done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<Result>)
            done();
        else
            done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(pool, std::move(work)));
}

template <typename Work, typename Done>
void run(QObject* context, Work work, Done done)
{
    run(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

}
