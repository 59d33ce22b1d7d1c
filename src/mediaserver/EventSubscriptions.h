#pragma once

#include "mediaserver/HttpMessage.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace folvia {

// UPnP event subscriptions (GENA): SUBSCRIBE, renewal and UNSUBSCRIBE on "/event/<service>",
// and NOTIFY requests carrying a service's evented variables to each subscriber, once after it
// subscribes and then after changes, at most one burst per service every 2 seconds. The
// deliveries run on a thread of their own with one HTTP client; each subscription's
// notifications go out one after another in the order of their keys.
//
// A subscriber names where to deliver; so that nobody can make the app send requests to
// other machines, every callback must be on the subscriber's own address, at most five are
// kept, and no redirect is followed. One host may hold only a few of the subscriptions, and the
// table holds many times what a household's players need (each costs little: the callbacks and
// at most one notification waiting), so that it takes dozens of hosts to fill it.
class EventSubscriptions {
public:
    using Values = std::vector<std::pair<QString, QString>>;
    // A service's evented variables, or none for a name that is not an evented service.
    using State = std::function<std::optional<Values>(const QString& service)>;

    struct Timing {
        int initialDelayMs = 200;
        int burstSpacingMs = 2000;
        int requestTimeoutMs = 5000;
    };

    static constexpr int maxSubscriptions = 1000;
    static constexpr int maxPerHost = 20;
    static constexpr int maxCallbacks = 5;
    static constexpr int lifetimeSeconds = 1800;

    EventSubscriptions(State state, Timing timing);
    explicit EventSubscriptions(State state) : EventSubscriptions(std::move(state), Timing{}) {}
    ~EventSubscriptions();
    EventSubscriptions(const EventSubscriptions&) = delete;
    EventSubscriptions& operator=(const EventSubscriptions&) = delete;

    // Answers a SUBSCRIBE (any method but UNSUBSCRIBE) or an UNSUBSCRIBE at once; 503 once stopped.
    HttpResponse handle(const HttpRequest& request);
    // Schedules a burst of notifications to the service's subscribers.
    void changed(const QString& service);
    // Drops every subscription, cancels every delivery and answers later requests with 503.
    void stop();

    int count() const;

    // The URLs of a CALLBACK header ("<http://…><http://…>"), or none when one is not an http URL
    // with a host, or a "<" is never closed.
    static std::optional<std::vector<QUrl>> callbacks(const QString& header);
    static QByteArray propertySet(const Values& values);
    static bool sameHost(const QString& a, const QString& b);

private:
    class Worker;
    std::shared_ptr<Worker> worker_;
};

}
