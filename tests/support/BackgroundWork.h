#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>

#include <initializer_list>

namespace folvia::test {

// The background tasks started under `owner` (the context object given to tasks::run, or any
// child of it) whose results have not been handed over yet. tasks::run deletes a task's
// watcher once its result has been delivered, so a watcher still there is work going on.
inline qsizetype backgroundTasks(const QObject& owner)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return owner.findChildren<QFutureWatcherBase*>().size();
}

// Runs the event loop until every background task started under `owners` has handed back its
// result, including tasks that the results start in turn; false if that takes longer than
// `ms`. A test that asserts that something did not happen waits for this first: once the
// work has ended, nothing more comes.
inline bool waitForBackgroundWork(std::initializer_list<const QObject*> owners, int ms = 20000)
{
    auto busy = [&] {
        for (const QObject* owner : owners)
            if (backgroundTasks(*owner) > 0)
                return true;
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    while (busy()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}
