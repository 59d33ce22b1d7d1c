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
// An owner that holds its parts without parenting them (the app's context and its
// controllers) names them in an invokable parts(); their tasks count as its own.
inline qsizetype backgroundTasks(const QObject& owner)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qsizetype count = owner.findChildren<QFutureWatcherBase*>().size();
    QObjectList parts;
    auto* self = const_cast<QObject*>(&owner);
    if (owner.metaObject()->indexOfMethod("parts()") >= 0
        && QMetaObject::invokeMethod(self, "parts", Qt::DirectConnection, Q_RETURN_ARG(QObjectList, parts))) {
        for (const QObject* part : parts)
            count += part->findChildren<QFutureWatcherBase*>().size();
    }
    return count;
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
