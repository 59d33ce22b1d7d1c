#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace folvia::tasks {

// Hands the result of `future` to `done` on the thread of `context` once it has finished with
// one; nothing when it was cancelled or `context` is gone by then (unlike QFuture::then, a
// context that goes first is no fault).
template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject* context, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, watcher, [watcher, done = std::move(done)]() mutable {
        const QFuture<T> finished = watcher->future();
        watcher->deleteLater();
        if (!finished.isCanceled() && finished.resultCount() > 0)
            done(finished.result());
    });
    watcher->setFuture(std::move(future));
}

}
