/*
 * Publishes up to two services through one Avahi entry group and tells the owner when the reason
 * they can't be found changes. The constructor starts a client on a threaded poll, whose thread
 * then runs clientChanged and groupChanged as the daemon's state moves. A daemon that starts
 * running and a change of ports both lead to publish, which rebuilds the group from the stored
 * name, id and ports. That state is guarded by the poll's lock, so advertise takes it, while
 * `running` is atomic and read without it.
 */
#include "link/LinkDiscovery.h"
#include "link/LinkLog.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace folvia {

namespace {

// On this system, the network is closed to the app when Avahi's daemon doesn't run.
std::string noDaemon() { return "Avahi's daemon isn't running."; }

}

struct LinkDiscovery::Avahi {
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    // Made by publish when first needed, then reset and refilled; null again once the daemon is
    // lost, so the next publish makes a new one.
    AvahiEntryGroup* group = nullptr;
    std::string name;
    std::string computerID;
    uint16_t pairingPort = 0;
    uint16_t pairedPort = 0;
    std::atomic<bool> running{false};
    LinkDiscovery::Problem problem;
    std::optional<std::string> reported;  // the problem last told, to tell each change once

    // `reported` starts empty, so a first success stays silent: the reports none, "x", "x", none
    // call `problem` twice, with "x" and then with none.
    void report(std::optional<std::string> why)
    {
        if (why == reported)
            return;
        reported = why;
        if (why)
            qCWarning(lcLink) << "Phones can't find this computer:" << QString::fromStdString(*why);
        if (problem)
            problem(std::move(why));
    }

    static std::string reason(int error) { return std::string(avahi_strerror(error)) + "."; }

    // On Avahi's thread, or with its lock held.
    void publish()
    {
        // Ports set while the daemon is away are only stored; clientChanged publishes them when
        // the client reaches RUNNING.
        if (!client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        if (!group)
            group = avahi_entry_group_new(client, groupChanged, this);
        if (!group)
            return;
        // Both services share the group, so a change to one port withdraws both and adds them
        // again.
        avahi_entry_group_reset(group);
        if (pairingPort == 0 && pairedPort == 0) {
            report(std::nullopt);
            return;
        }
        const std::string txt = "id=" + computerID;
        auto add = [&](const char* type, uint16_t port) {
            // A service left out counts as added, so the other one is still published.
            if (port == 0)
                return true;
            const int error = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                            name.c_str(), type, nullptr, nullptr, port, txt.c_str(),
                                                            nullptr);
            if (error == AVAHI_ERR_COLLISION) {
                rename();
                return false;
            }
            if (error < 0)
                report(reason(error));
            return error >= 0;
        };
        // After a collision, rename has already run a nested publish under the new name, so this
        // outer call must stop rather than add or commit again.
        if (!add("_folvia-pair._tcp", pairingPort) || !add("_folvia._tcp", pairedPort))
            return;
        if (int error = avahi_entry_group_commit(group); error < 0)
            report(reason(error));
    }

    void rename()
    {
        // "Desk" becomes "Desk #2". Avahi allocates the string, so it is copied and then given
        // back with avahi_free.
        char* next = avahi_alternative_service_name(name.c_str());
        name = next;
        avahi_free(next);
        publish();
    }

    static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* data)
    {
        auto* self = static_cast<Avahi*>(data);
        // A clash found on the network shows up here, after the commit; one that add_service
        // returns at once is handled in publish.
        if (state == AVAHI_ENTRY_GROUP_COLLISION)
            self->rename();
        else if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
            self->report(std::nullopt);
        else if (state == AVAHI_ENTRY_GROUP_FAILURE)
            self->report(reason(avahi_client_errno(self->client)));
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* data)
    {
        auto* self = static_cast<Avahi*>(data);
        // Avahi may call this from inside avahi_client_new, before the constructor has the
        // pointer, and publish reads it.
        self->client = client;
        self->running = state == AVAHI_CLIENT_S_RUNNING;
        if (state == AVAHI_CLIENT_S_RUNNING) {
            self->publish();
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            if (self->group)
                avahi_entry_group_reset(self->group);
        } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
            // The daemon went away; its entries went with it. AVAHI_CLIENT_NO_FAIL reconnects.
            self->group = nullptr;
            self->report(state == AVAHI_CLIENT_CONNECTING ? noDaemon() : reason(avahi_client_errno(client)));
        }
    }
};

LinkDiscovery::LinkDiscovery(std::string name, std::string computerID, Problem problem) : avahi_(std::make_unique<Avahi>())
{
    avahi_->name = std::move(name);
    avahi_->computerID = std::move(computerID);
    avahi_->problem = std::move(problem);
    avahi_->poll = avahi_threaded_poll_new();
    int error = 0;
    if (avahi_->poll) {
        avahi_threaded_poll_lock(avahi_->poll);
        avahi_->client = avahi_client_new(avahi_threaded_poll_get(avahi_->poll), AVAHI_CLIENT_NO_FAIL,
                                          Avahi::clientChanged, avahi_.get(), &error);
        avahi_threaded_poll_unlock(avahi_->poll);
    }
    if (!avahi_->poll || !avahi_->client || avahi_threaded_poll_start(avahi_->poll) < 0) {
        if (avahi_->client)
            avahi_client_free(avahi_->client);
        // Null makes advertise return at once and keeps the destructor from freeing the client
        // twice.
        avahi_->client = nullptr;
        // Without the system bus there is no daemon to reach either.
        avahi_->report(error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_DBUS_ERROR ? noDaemon() : Avahi::reason(error));
    }
}

LinkDiscovery::~LinkDiscovery()
{
    if (avahi_->poll) {
        // Stopping ends Avahi's thread first, so no callback can run while the client is being
        // freed.
        avahi_threaded_poll_stop(avahi_->poll);
        if (avahi_->client)
            avahi_client_free(avahi_->client);  // frees its entry group
        avahi_threaded_poll_free(avahi_->poll);
    }
}

void LinkDiscovery::advertise(uint16_t pairingPort, uint16_t pairedPort)
{
    if (!avahi_->client)
        return;
    avahi_threaded_poll_lock(avahi_->poll);
    // Publishing unchanged ports would withdraw live services for nothing.
    const bool changed = pairingPort != avahi_->pairingPort || pairedPort != avahi_->pairedPort;
    avahi_->pairingPort = pairingPort;
    avahi_->pairedPort = pairedPort;
    if (changed)
        avahi_->publish();
    avahi_threaded_poll_unlock(avahi_->poll);
}

bool LinkDiscovery::running() const { return avahi_->running; }

}
