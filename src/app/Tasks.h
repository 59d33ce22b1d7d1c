#pragma once

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace folvia::tasks {

// Runs `work` on `pool` and hands its result to `done` on the thread of `context` (the GUI
// thread for the model). `done` is dropped when `context` is gone by then. `work` must not
// throw: it turns failures into values.
template <typename Work, typename Done>
void run(QThreadPool* pool, QObject* context, Work work, Done done)
{
    QtConcurrent::run(pool, std::move(work)).then(context, std::move(done));
}

template <typename Work, typename Done>
void run(QObject* context, Work work, Done done)
{
    run(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

}
