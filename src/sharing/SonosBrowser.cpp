/*
 * Turns the Avahi daemon's announcements into a list of players for the GUI thread. start() makes
 * a client; once it reports the daemon running, a browser is made, each new service gets a
 * resolver of its own, and playerFrom turns the resolved record into a player or drops it. The
 * found map belongs to the callbacks: post() copies it, sorts the copy and queues it to the
 * owner's thread, where players_ is replaced and the signals go out. stop() must end the poll
 * thread before the state the callbacks use is freed.
 */
#include "sharing/SonosBrowser.h"

#include "sharing/SharingLog.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

namespace folvia {

std::optional<SonosPlayer> SonosBrowser::playerFrom(const QString& instanceName, const QString& address,
                                                    const std::map<QString, QString>& txt)
{
    auto location = txt.find("location");
    if (location == txt.end())
        return std::nullopt;
    // Strict parsing turns down a malformed location that the tolerant mode would try to repair.
    const QUrl url(location->second, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The record names the player's own address, or nothing is asked of it.
    if (url.host() != address) {
        qCDebug(lcSharing) << "A Sonos record from" << address << "named another host:" << url.host();
        return std::nullopt;
    }
    SonosPlayer player;
    // Only the first @ splits: "abc@Den@2" has it at 3 and gives the id abc and the room Den@2.
    // With one side empty, as in "@Den", the other side becomes the id, here Den, and the room is
    // the whole name, @Den.
    const qsizetype at = instanceName.indexOf('@');
    const QString id = at < 0 ? QString() : instanceName.left(at);
    const QString room = at < 0 ? QString() : instanceName.mid(at + 1);
    if (!id.isEmpty() && !room.isEmpty()) {
        player.id = id;
        player.room = room;
    } else {
        // One piece: the id is that piece and the room the whole name.
        player.id = id.isEmpty() ? (room.isEmpty() ? instanceName : room) : id;
        player.room = instanceName;
    }
    player.host = url.host();
    // 1400 is used when the location names no port.
    player.port = uint16_t(url.port(1400));
    auto household = txt.find("hhid");
    player.household = household == txt.end() ? QString() : household->second;
    return player;
}

// Everything below runs on Avahi's poll thread, except start, stop and the destructor, which
// take its lock.
struct SonosBrowser::Avahi {
    SonosBrowser* owner = nullptr;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::map<QString, SonosPlayer> found;  // by instance name

    // With listChanged the problem argument is ignored: a list with players signals that there is
    // no problem, an empty one leaves the last problem standing. Without it only the problem is
    // sent, and the list stays as it was.
    void post(std::optional<QString> problem, bool listChanged)
    {
        std::vector<SonosPlayer> list;
        for (const auto& entry : found)
            list.push_back(entry.second);
        // The map runs in instance name order and the sort is stable, so players with equal room
        // names keep that order.
        std::stable_sort(list.begin(), list.end(),
                         [](const SonosPlayer& a, const SonosPlayer& b) { return a.room < b.room; });
        QPointer<SonosBrowser> target(owner);
        // Queued, because the callbacks run off the owner's thread; the lambda carries its own
        // copy of the list, so the two threads never share found.
        QMetaObject::invokeMethod(
            owner,
            [target, list = std::move(list), problem, listChanged] {
                if (!target)
                    return;
                if (listChanged) {
                    target->players_ = list;
                    emit target->playersChanged();
                    if (!list.empty())
                        emit target->problemChanged(std::nullopt);
                } else {
                    emit target->problemChanged(problem);
                }
            },
            Qt::QueuedConnection);
    }

    // One resolver serves one event, found or failed, and is freed at the end either way; an early
    // return would keep it allocated until the client is freed.
    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                         uint16_t, AvahiStringList* txt, AvahiLookupResultFlags, void* data)
    {
        auto* self = static_cast<Avahi*>(data);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            avahi_address_snprint(text, sizeof text, address);
            std::map<QString, QString> pairs;
            for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
                char* key = nullptr;
                char* value = nullptr;
                if (avahi_string_list_get_pair(entry, &key, &value, nullptr) == 0) {
                    // A TXT entry without a value has a null value here and is kept as an empty
                    // text; a key that comes twice keeps its last value.
                    pairs[QString::fromUtf8(key)] = value ? QString::fromUtf8(value) : QString();
                    avahi_free(key);
                    avahi_free(value);
                }
            }
            if (auto player = playerFrom(QString::fromUtf8(name), QString::fromLatin1(text), pairs)) {
                // Keyed by the full instance name, so resolving the same service again replaces
                // its entry.
                self->found[QString::fromUtf8(name)] = *player;
                self->post(std::nullopt, true);
            }
        }
        avahi_service_resolver_free(resolver);
    }

    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data)
    {
        auto* self = static_cast<Avahi*>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // Asks for an IPv4 address, which playerFrom later compares as text with the
            // location's host. No field keeps the new resolver, since its callback frees it.
            avahi_service_resolver_new(self->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                       AvahiLookupFlags(0), resolved, self);
            break;
        case AVAHI_BROWSER_REMOVE:
            // Removing a service that never became a player changes nothing in the list, so
            // nothing is posted.
            if (self->found.erase(QString::fromUtf8(name)))
                self->post(std::nullopt, true);
            break;
        case AVAHI_BROWSER_FAILURE:
            self->post(QString::fromUtf8(avahi_strerror(avahi_client_errno(self->client))), false);
            break;
        default:
            break;
        }
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* data)
    {
        auto* self = static_cast<Avahi*>(data);
        // Avahi can call this from inside avahi_client_new, before start() has the returned
        // pointer, so the client is stored here before the browser callbacks need it.
        self->client = client;
        // Running can be reported more than once; the null check keeps a second browser from being
        // made.
        if (state == AVAHI_CLIENT_S_RUNNING && !self->browser) {
            self->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, "_sonos._tcp", nullptr,
                                                      AvahiLookupFlags(0), browsed, self);
            self->post(std::nullopt, false);
        } else if (state == AVAHI_CLIENT_CONNECTING || state == AVAHI_CLIENT_FAILURE) {
            // The daemon went away: its browser is gone with it; a new one is made once it's back.
            self->browser = nullptr;
            self->post(QString("Avahi isn't running, so Sonos players can't be found by name."), false);
        }
    }

    // The order matters: stopping the poll ends the callbacks, the client is freed while the poll
    // it is attached to still exists, and the poll goes last. The null checks let a start() that
    // got only part of the way be undone here too.
    void close()
    {
        if (poll)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client);  // frees its browsers and resolvers
        if (poll)
            avahi_threaded_poll_free(poll);
        poll = nullptr;
        client = nullptr;
        browser = nullptr;
    }
};

SonosBrowser::SonosBrowser(QObject* parent) : QObject(parent)
{
}

SonosBrowser::~SonosBrowser()
{
    // The Avahi struct has no destructor that ends its thread, so destroying the pointer alone
    // would leave callbacks running with a dead owner.
    stop();
}

void SonosBrowser::start()
{
    if (avahi_)
        return;
    avahi_ = std::make_unique<Avahi>();
    avahi_->owner = this;
    avahi_->poll = avahi_threaded_poll_new();
    int error = 0;
    // NO_FAIL lets the client come up without a running daemon, so its absence arrives through
    // clientChanged and not as an error here. The poll thread starts only once the client exists,
    // so a callback made during this call runs on the caller's thread.
    if (avahi_->poll)
        avahi_->client = avahi_client_new(avahi_threaded_poll_get(avahi_->poll), AVAHI_CLIENT_NO_FAIL,
                                          Avahi::clientChanged, avahi_.get(), &error);
    if (!avahi_->poll || !avahi_->client || avahi_threaded_poll_start(avahi_->poll) < 0) {
        emit problemChanged(QString("Sonos players can't be found by name: ") + avahi_strerror(error));
        avahi_->close();
        avahi_.reset();
    }
}

void SonosBrowser::stop()
{
    if (!avahi_)
        return;
    // Must come before reset(), as the callbacks hold a raw pointer to this object. Lists already
    // queued still arrive.
    avahi_->close();
    avahi_.reset();
}

}
