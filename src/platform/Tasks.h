#pragma once

#include "platform/Log.h"

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace folvia::tasks {

// Why a task gave no result: the message of what its work threw (`error`, the exception
// itself), or that it was stopped before it finished (no `error`).
struct Failure {
    QString reason;
    std::exception_ptr error;
};

namespace detail {

inline QString stoppedReason() { return QStringLiteral("It was stopped before it finished."); }

// How a finished future ended: nothing when it holds its result, else the failure. Qt keeps
// what the work threw for whoever waits; QtConcurrent wraps exceptions it doesn't know in a
// QUnhandledException, whose own words say nothing, so the one inside is what counts.
template <typename T>
std::optional<Failure> failureOf(QFuture<T>& future)
{
    try {
        future.waitForFinished();  // finished already: only rethrows what the work threw
    } catch (const QUnhandledException& wrapped) {
        std::exception_ptr inner = wrapped.exception() ? wrapped.exception() : std::current_exception();
        return Failure{reasonOf(inner), inner};
    } catch (...) {
        return Failure{reasonOf(std::current_exception()), std::current_exception()};
    }
    if (future.isCanceled())
        return Failure{stoppedReason(), nullptr};
    if constexpr (!std::is_void_v<T>) {
        if (future.resultCount() == 0)
            return Failure{stoppedReason(), nullptr};
    }
    return std::nullopt;
}

// For a continuation nobody gave a failure path: a failed work is said in the log, a stop is
// not a failure.
inline void logUnhandled(const Failure& failure)
{
    if (failure.error)
        qCWarning(lcPlatform).noquote() << "A background task failed and nothing heard of it:" << failure.reason;
}

}

// Hands what `future` gives to `done` on the thread of `context` once it finishes; the result
// is moved, never copied. When the future ends without a result (its work threw, it was
// cancelled, its producer went away) `failed` gets the failure there instead, so whoever
// waits on the work always hears of its end. Neither is called once `context` is gone: the
// watcher belongs to `context`, where a continuation on a destroyed context would trip Qt.
template <typename T, typename Done, typename Failed>
void whenFinished(QFuture<T> future, QObject* context, Done done, Failed failed)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, watcher,
                     [watcher, done = std::move(done), failed = std::move(failed)]() mutable {
                         watcher->deleteLater();
                         QFuture<T> finished = watcher->future();
                         if (auto failure = detail::failureOf(finished)) {
                             failed(std::move(*failure));
                             return;
                         }
                         if constexpr (std::is_void_v<T>)
                             done();
                         else
                             done(finished.takeResult());
                     });
    watcher->setFuture(std::move(future));
}

// As above for a caller that nothing waits on: a future that ends cancelled calls nothing,
// and one whose work threw calls nothing but says so in the log.
template <typename T, typename Done>
void whenFinished(QFuture<T> future, QObject* context, Done done)
{
    whenFinished(std::move(future), context, std::move(done), &detail::logUnhandled);
}

// Runs `work` on `pool` and hands its result to `done` on the thread of `context` (the GUI
// thread for the model); the result is moved, never copied, so large lists cost nothing there.
// When `work` throws, `failed` gets the failure on that thread instead. When `context` is gone
// by then, both are dropped. `work` must not touch `context`.
template <typename Work, typename Done, typename Failed>
void run(QThreadPool* pool, QObject* context, Work work, Done done, Failed failed)
{
    whenFinished(QtConcurrent::run(pool, std::move(work)), context, std::move(done), std::move(failed));
}

// A pool is a QObject too: work is never one, which leaves run(pool, context, work, done) to the
// form below.
template <typename Work>
concept NotAnObject = !std::is_convertible_v<Work, QObject*>;

template <NotAnObject Work, typename Done, typename Failed>
void run(QObject* context, Work work, Done done, Failed failed)
{
    run(QThreadPool::globalInstance(), context, std::move(work), std::move(done), std::move(failed));
}

// As above without a failure path, for work that turns its failures into values and that
// nothing waits on: should it throw all the same, `done` is skipped and the log says why.
// Work whose end something waits for (a state to clear, a caller's callback) gives `failed`.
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
// `done` returns, once `done` has run on the thread of `context`. When `work` throws, the
// future finishes with that exception (a waiter's result() rethrows it); when `context` is
// gone first, `done` is dropped and the future finishes cancelled. Either way a waiter is
// never left hanging.
template <typename Work, typename Done>
auto promised(QThreadPool* pool, QObject* context, Work work, Done done)
{
    using Result = decltype(work());
    using Answer = typename std::conditional_t<std::is_void_v<Result>, std::invoke_result<Done&>,
                                               std::invoke_result<Done&, Result>>::type;
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> future = promise->future();
    run(
        pool, context, std::move(work),
        [promise, done = std::move(done)](auto&&... result) mutable {
            if constexpr (std::is_void_v<Answer>)
                done(std::forward<decltype(result)>(result)...);
            else
                promise->addResult(done(std::forward<decltype(result)>(result)...));
            promise->finish();
        },
        [promise](Failure failure) {
            if (failure.error)
                promise->setException(failure.error);
            else
                promise->future().cancel();
            promise->finish();
        });
    return future;
}

template <typename Work, typename Done>
auto promised(QObject* context, Work work, Done done)
{
    return promised(QThreadPool::globalInstance(), context, std::move(work), std::move(done));
}

// A step's answer to whoever waits on it: given once, on a later turn of the thread of
// `context`, as no failure when the step went well and as the reason when it didn't. Copies
// share the one answer; the first one given counts. When the last copy goes unanswered (an
// early return, a task whose work threw, a context that went before its continuation ran),
// the answer is that the step was dropped: whoever waits is never left hanging. Nothing is
// answered once `context` is gone, nor by an empty Completion. Answer it and let it go on the
// thread of `context`, or anywhere while `context` lives.
class Completion {
public:
    using Answer = std::function<void(std::optional<QString> failure)>;

    Completion() = default;
    Completion(QObject* context, Answer answer) : state_(std::make_shared<State>(context, std::move(answer))) {}

    void succeed() const
    {
        if (state_)
            state_->give(std::nullopt);
    }
    void fail(const QString& reason) const
    {
        if (state_)
            state_->give(reason);
    }
    explicit operator bool() const { return state_ != nullptr; }

    // What a step that let its last copy go unanswered answers.
    static QString droppedReason() { return QStringLiteral("It ended before it was done."); }

private:
    struct State {
        State(QObject* context, Answer answer) : context(context), answer(std::move(answer)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() { give(droppedReason()); }

        void give(std::optional<QString> failure)
        {
            if (answered.exchange(true) || !context || !answer)
                return;
            // Always on a later turn: the step that answers may be deep in its own work, and
            // the waiter's answer may start the next step.
            QMetaObject::invokeMethod(
                context.data(), [answer = std::move(answer), failure = std::move(failure)] { answer(failure); },
                Qt::QueuedConnection);
        }

        QPointer<QObject> context;
        Answer answer;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

}
