/*
 * Lets players subscribe to a service's variables and sends them new values over HTTP, as UPnP
 * eventing does. handle() answers subscribe, renew and unsubscribe requests on the calling thread,
 * and changed() schedules a burst to a service's subscribers; both leave the sending to a Worker
 * with its own thread and event loop. There a notification passes through send(), pump(),
 * deliver() and delivered(), one at a time per subscription. The Worker's lock guards the
 * subscriptions and the burst bookkeeping, while the network client and its replies are used on
 * the thread alone.
 */
#include "mediaserver/EventSubscriptions.h"

#include "mediaserver/XML.h"
#include "platform/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace folvia {

namespace {

using Clock = std::chrono::steady_clock;

QString plainHost(QString host)
{
    host = host.toLower();
    if (host.startsWith(QLatin1Char('[')))
        host.remove(0, 1);
    if (host.endsWith(QLatin1Char(']')))
        host.chop(1);
    if (const qsizetype zone = host.indexOf(QLatin1Char('%')); zone >= 0)
        host.truncate(zone);
    if (host.startsWith(QLatin1String("::ffff:")))
        host.remove(0, 7);
    if (host == QLatin1String("localhost") || host == QLatin1String("::1") || host.startsWith(QLatin1String("127.")))
        return QStringLiteral("loopback");
    return host;
}

}

// The mutex is not recursive, and invokeMethod() runs a step at once when the caller is already on
// the thread. A step that takes the lock must therefore not be posted from the thread while the
// lock is held.
class EventSubscriptions::Worker {
public:
    // `seq` is fixed when the notification is queued, while `body` may be replaced until its
    // delivery begins.
    struct Notification {
        QByteArray body;
        quint32 seq;
    };
    struct Subscription {
        QString service;
        QString host;  // of the subscriber, as plainHost gives it
        std::vector<QUrl> callbacks;
        // On the steady clock, so setting the computer's time neither ends nor prolongs a
        // subscription.
        Clock::time_point expires;
        // The number for the next notification to be queued, not that of the last one sent.
        quint32 seq = 0;
        int failures = 0;
        // The next notification, while one is under way. Every notification carries all of the
        // service's variables, so a newer one only replaces the body of the one waiting: a
        // subscriber slower than the bursts gets the newest values and costs one body, not a
        // queue that grows with every change.
        std::optional<Notification> waiting;
        // True from pump() to delivered(), across the attempts at several callbacks, so that
        // notifications of one subscription cannot overtake each other.
        bool delivering = false;
    };

    Worker(State state, Timing timing) : state(std::move(state)), timing(timing)
    {
        thread.setObjectName(QStringLiteral("folvia.events"));
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context,
            [this] {
                // Made on the thread because a network manager may be used only from the thread it
                // lives in. The call blocks, so `client` is set before the constructor returns.
                client = new QNetworkAccessManager(&context);
                // handle() compares callback hosts with the subscriber's address; following a
                // redirect could lead to a host that was never compared.
                client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
                client->setTransferTimeout(this->timing.requestTimeoutMs);
            },
            Qt::BlockingQueuedConnection);
    }

    ~Worker() { stop(); }

    void stop()
    {
        {
            std::lock_guard guard(lock);
            if (stopped)
                return;
            stopped = true;
            subscriptions.clear();
        }
        // The lock is free again here: steps queued earlier run first and may take it, so holding
        // it while waiting would block both threads. For the same reason stop() must not be called
        // from the worker's own thread.
        QMetaObject::invokeMethod(
            &context,
            [this] {
                // An aborted reply finishes at once, and its handler edits `replies` and would
                // try the next callback: the client goes first and the replies are walked from a
                // list of their own, so the handlers see the stop and do nothing.
                const auto waiting = std::exchange(replies, {});
                // Keeps the client alive until the loop has aborted its replies, then deletes it
                // on the thread it belongs to.
                std::unique_ptr<QNetworkAccessManager> closing(std::exchange(client, nullptr));
                for (const auto& [sid, reply] : waiting)
                    reply->abort();
            },
            Qt::BlockingQueuedConnection);
        // Steps hold the worker by plain pointer or reference, so the thread has to end before the
        // worker is freed.
        thread.quit();
        thread.wait();
    }

    // The timer is started on the worker's thread, so callers need no event loop of their own.
    void later(int ms, std::function<void()> step)
    {
        QMetaObject::invokeMethod(&context, [this, ms, step = std::move(step)] {
            QTimer::singleShot(ms, &context, step);
        });
    }

    // Under no lock: queues one notification with the variables to one subscription.
    void send(const Values& values, const QString& sid)
    {
        const QByteArray body = propertySet(values);
        {
            std::lock_guard guard(lock);
            const auto found = subscriptions.find(sid);
            if (found == subscriptions.end())
                return;
            Subscription& subscription = found->second;
            // The number stays when the body is replaced, so subscribers see no gap: if 5 is being
            // delivered and two changes follow, the first takes 6 and the second only renews its
            // body. No pump() is needed, as delivered() calls it.
            if (subscription.waiting) {
                subscription.waiting->body = body;
                return;
            }
            subscription.waiting = Notification{body, subscription.seq};
            // Wraps to 1 and not 0, because 0 marks the first event of a subscription.
            subscription.seq = subscription.seq == 0xFFFFFFFFu ? 1 : subscription.seq + 1;
        }
        QMetaObject::invokeMethod(&context, [this, sid] { pump(sid); });
    }

    // On the thread: starts the next delivery of a subscription when none is under way.
    void pump(const QString& sid)
    {
        Notification next;
        std::vector<QUrl> callbacks;
        {
            std::lock_guard guard(lock);
            const auto found = subscriptions.find(sid);
            if (found == subscriptions.end() || found->second.delivering || !found->second.waiting || !client)
                return;
            // Emptying `waiting` makes room for newer values while this notification is on its
            // way.
            next = std::move(*std::exchange(found->second.waiting, std::nullopt));
            found->second.delivering = true;
            callbacks = found->second.callbacks;
        }
        deliver(sid, next, callbacks, 0);
    }

    // Tries the callbacks in order until one answers with a 2xx status. With two callbacks that
    // both fail, `index` goes 0, 1, 2 and the notification counts as one failure, not two.
    void deliver(const QString& sid, const Notification& notification, const std::vector<QUrl>& callbacks, size_t index)
    {
        if (index >= callbacks.size() || !client) {
            delivered(sid, false);
            return;
        }
        QNetworkRequest request(callbacks[index]);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=\"utf-8\""));
        request.setRawHeader("NT", "upnp:event");
        request.setRawHeader("NTS", "upnp:propchange");
        request.setRawHeader("SID", sid.toUtf8());
        request.setRawHeader("SEQ", QByteArray::number(notification.seq));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setTransferTimeout(timing.requestTimeoutMs);
        QNetworkReply* reply = client->sendCustomRequest(request, "NOTIFY", notification.body);
        replies[sid] = reply;
        // Captures copies, since the arguments are references that may be gone when the reply
        // finishes.
        QObject::connect(reply, &QNetworkReply::finished, &context, [=, this] {
            reply->deleteLater();
            // A reply no longer listed was cancelled (unsubscribed, expired or stopped): its
            // subscription is gone, so no other callback is tried.
            const auto found = replies.find(sid);
            if (found == replies.end() || found->second != reply)
                return;
            replies.erase(found);
            // Without an answer, as after a timeout, the attribute is missing and the status is 0,
            // which counts as a failure.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status <= 299) {
                delivered(sid, true);
                return;
            }
            qCDebug(lcMediaServer) << "An event to" << callbacks[index].toString() << "was not taken:" << status
                                   << reply->errorString();
            deliver(sid, notification, callbacks, index + 1);
        });
    }

    void delivered(const QString& sid, bool success)
    {
        {
            std::lock_guard guard(lock);
            const auto found = subscriptions.find(sid);
            if (found == subscriptions.end())
                return;
            found->second.delivering = false;
            found->second.failures = success ? 0 : found->second.failures + 1;
            // Three failed notifications in a row end the subscription; a success in between
            // starts the count at 0 again. A failed notification is not repeated.
            if (found->second.failures >= 3) {
                qCInfo(lcMediaServer) << "Dropped the event subscription" << sid << "whose callbacks stopped answering";
                subscriptions.erase(found);
                return;
            }
        }
        pump(sid);
    }

    void cancel(const QString& sid)
    {
        QMetaObject::invokeMethod(&context, [this, sid] {
            const auto found = replies.find(sid);
            if (found == replies.end())
                return;
            QNetworkReply* reply = found->second;
            // Removed before the abort, so that the finished handler returns early and neither
            // tries another callback nor reaches delivered(), which takes the lock.
            replies.erase(found);
            reply->abort();
        });
    }

    // Under the lock.
    void prune(Clock::time_point now)
    {
        for (auto it = subscriptions.begin(); it != subscriptions.end();) {
            if (it->second.expires < now) {
                // cancel() copies the id, so the entry may be erased right after it.
                cancel(it->first);
                it = subscriptions.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Called without the lock, from the threads that call handle() and from the worker's thread,
    // so it has to bear simultaneous calls. None means that the service is unknown.
    State state;
    Timing timing;
    mutable std::mutex lock;
    std::map<QString, Subscription> subscriptions;
    // When each service's last burst began; changed() spaces the next one by it.
    std::map<QString, Clock::time_point> lastSent;
    // Services with a burst scheduled but not yet begun.
    std::set<QString> pending;
    bool stopped = false;

    QThread thread;
    QObject context;
    QNetworkAccessManager* client = nullptr;
    std::map<QString, QNetworkReply*> replies;  // on the thread only
};

EventSubscriptions::EventSubscriptions(State state, Timing timing)
    : worker_(std::make_shared<Worker>(std::move(state), timing))
{
}

EventSubscriptions::~EventSubscriptions()
{
    worker_->stop();
}

void EventSubscriptions::stop()
{
    worker_->stop();
}

// Includes subscriptions that have expired since the last request, as prune() runs only in
// handle().
int EventSubscriptions::count() const
{
    std::lock_guard guard(worker_->lock);
    return int(worker_->subscriptions.size());
}

HttpResponse EventSubscriptions::handle(const HttpRequest& request)
{
    Worker& worker = *worker_;
    {
        std::lock_guard guard(worker.lock);
        if (worker.stopped)
            return HttpResponse::empty(503);
    }
    const QString service = request.path.section(QLatin1Char('/'), -1);
    if (!request.path.startsWith(QLatin1String("/event/")) || !worker.state(service))
        return HttpResponse::empty(404);
    const auto sid = request.header(QStringLiteral("sid"));
    const bool extra = request.header(QStringLiteral("callback")) || request.header(QStringLiteral("nt"));
    const auto now = Clock::now();
    // The lifetime told to the player is fixed text, whatever it asked for, while expiry is
    // reckoned with lifetimeSeconds; the two have to be changed together.
    const auto accepted = [](const QString& id) {
        HttpResponse response;
        response.headers = {{QStringLiteral("SID"), id}, {QStringLiteral("TIMEOUT"), QStringLiteral("Second-1800")}};
        return response;
    };

    // Held to the end, so that two simultaneous requests cannot both pass the limits below and
    // exceed them.
    std::lock_guard guard(worker.lock);
    worker.prune(now);
    if (request.method == QLatin1String("UNSUBSCRIBE")) {
        if (!sid)
            return HttpResponse::empty(412);
        if (extra)
            return HttpResponse::empty(400);
        if (worker.subscriptions.erase(*sid) == 0)
            return HttpResponse::empty(412);
        worker.cancel(*sid);
        return HttpResponse::empty(200);
    }
    if (sid) {
        if (extra)
            return HttpResponse::empty(400);
        // An expired subscription was pruned above, so renewing it too late gives 412 and the
        // player has to subscribe anew.
        const auto found = worker.subscriptions.find(*sid);
        if (found == worker.subscriptions.end() || found->second.service != service)
            return HttpResponse::empty(412);
        found->second.expires = now + std::chrono::seconds(lifetimeSeconds);
        return accepted(*sid);
    }
    if (request.header(QStringLiteral("nt")).value_or(QString()).toLower() != QLatin1String("upnp:event"))
        return HttpResponse::empty(412);
    auto urls = callbacks(request.header(QStringLiteral("callback")).value_or(QString()));
    if (!urls || urls->empty())
        return HttpResponse::empty(412);
    // Events go only to the host that asked for them. This comes before the list is shortened, so
    // one foreign address refuses the request even beyond maxCallbacks.
    for (const QUrl& url : *urls)
        if (url.host().isEmpty() || !sameHost(url.host(), request.remote))
            return HttpResponse::empty(412);
    if (int(urls->size()) > maxCallbacks)
        urls->resize(maxCallbacks);
    if (int(worker.subscriptions.size()) >= maxSubscriptions)
        return HttpResponse::empty(503);
    // Counted in the plain form, so a host cannot get a second allowance by connecting over both
    // IPv4 and its IPv6-mapped form.
    const QString host = plainHost(request.remote);
    if (std::count_if(worker.subscriptions.begin(), worker.subscriptions.end(),
                      [&](const auto& entry) { return entry.second.host == host; })
        >= maxPerHost)
        return HttpResponse::empty(503);
    const QString id = QStringLiteral("uuid:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    Worker::Subscription subscription;
    subscription.service = service;
    subscription.host = host;
    subscription.callbacks = std::move(*urls);
    subscription.expires = now + std::chrono::seconds(lifetimeSeconds);
    worker.subscriptions.emplace(id, std::move(subscription));
    // The delay gives the answer time to bring the player its SID before the first event uses it.
    // The values are read when the timer fires, and send() does nothing if the subscription has
    // ended by then.
    worker.later(worker.timing.initialDelayMs, [&worker, id, service] {
        if (const auto values = worker.state(service))
            worker.send(*values, id);
    });
    return accepted(id);
}

void EventSubscriptions::changed(const QString& service)
{
    Worker& worker = *worker_;
    int delay = 0;
    {
        std::lock_guard guard(worker.lock);
        // A burst already scheduled reads the values when it runs, so it covers this change too.
        if (worker.stopped || worker.pending.count(service) > 0)
            return;
        const auto last = worker.lastSent.find(service);
        if (last != worker.lastSent.end()) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last->second).count();
            // With a spacing of 200 ms, a burst 50 ms ago gives a delay of 150, and one 500 ms ago
            // gives 0 instead of -300.
            delay = int(std::max<int64_t>(0, worker.timing.burstSpacingMs - since));
        }
        worker.pending.insert(service);
    }
    worker.later(delay, [&worker, service] {
        std::vector<QString> sids;
        {
            std::lock_guard guard(worker.lock);
            // Cleared before the values are read: a change arriving from here on schedules another
            // burst and is not lost.
            worker.pending.erase(service);
            worker.lastSent[service] = Clock::now();
            for (const auto& [sid, subscription] : worker.subscriptions)
                if (subscription.service == service)
                    sids.push_back(sid);
        }
        const auto values = worker.state(service);
        if (!values)
            return;
        for (const QString& sid : sids)
            worker.send(*values, sid);
    });
}

// Text outside the angle brackets is skipped: in "<A> <B>" the first address ends at 2 and the
// search goes on from 3. A header without brackets gives an empty list, while an unclosed bracket
// or one unusable address gives none for the whole header.
std::optional<std::vector<QUrl>> EventSubscriptions::callbacks(const QString& header)
{
    std::vector<QUrl> urls;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = header.indexOf(QLatin1Char('<'), at);
        if (open < 0)
            return urls;
        const qsizetype close = header.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            return std::nullopt;
        const QUrl url(header.mid(open + 1, close - open - 1).trimmed(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().toLower() != QLatin1String("http") || url.host().isEmpty())
            return std::nullopt;
        urls.push_back(url);
        at = close + 1;
    }
}

// Values are escaped but names become element names as they are, so they have to be valid in XML.
QByteArray EventSubscriptions::propertySet(const Values& values)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">");
    for (const auto& [name, value] : values)
        text += QStringLiteral("<e:property><") + name + QLatin1Char('>') + XML::escape(value) + QStringLiteral("</") + name + QStringLiteral("></e:property>");
    text += QStringLiteral("</e:propertyset>");
    return text.toUtf8();
}

bool EventSubscriptions::sameHost(const QString& a, const QString& b)
{
    return plainHost(a) == plainHost(b);
}

}
