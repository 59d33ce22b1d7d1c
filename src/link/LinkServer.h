#pragma once

#include "link/LinkConnection.h"
#include "link/LinkGate.h"
#include "link/LinkPairing.h"
#include "link/LinkPeer.h"
#include "link/LinkSecrets.h"
#include "platform/Tasks.h"
#include "store/MusicStore.h"
#include "store/PhoneReport.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

class LibraryStore;
class LinkDiscovery;

// A listening socket that hands each accepted socket to its owner, unwrapped.
class LinkListener : public QTcpServer {
    Q_OBJECT
public:
    std::function<void(int socket)> accepted;

protected:
    void incomingConnection(qintptr socket) override;
};

// The one owner of the phone link, on the GUI thread: the paired phones, the listener for phones
// that want to pair (plain TCP) and the one for paired phones (TLS with a key per phone), the
// pairing in progress, each connected phone's LinkPeer and each phone's sync status.
class LinkServer : public QObject {
    Q_OBJECT
public:
    struct LastSync {
        std::string manifest;
        Date date{};
        int64_t songs = 0;
    };
    struct Phone {
        std::string id;
        std::string model;
        std::string label;
        Date paired{};
        std::optional<Date> lastSeen;
        // Shared, never copied: one per phone however many views and syncs read it.
        std::shared_ptr<const PhoneReport> report;
        bool connected = false;
        std::optional<int64_t> notOnComputer;
        std::optional<LastSync> lastSync;
        std::optional<std::string> pairedAgainAs;
        // The label, else the friendly model name.
        std::string shownName() const;
    };
    struct PairPrompt {
        QUuid id;
        std::string model;
        std::string code;
    };
    struct SyncStatus {
        std::string manifest;
        int64_t songs = 0;
        std::string stage;
        int64_t done = 0;
        int64_t total = 0;
        bool finished = false;
        std::optional<std::string> failure;
    };
    enum class Salvage { importIt,
                         quarantine,
                         ignore };
    static const char* rawValue(Salvage salvage);
    static std::optional<Salvage> salvage(const std::string& rawValue);

    struct Options {
        // Where the listeners listen: every address in the app, loopback in tests.
        QHostAddress address = QHostAddress::Any;
        // A pairing connection must bring its request and its nonce within this time of its
        // accept (a phone sends both at once), so that a peer that goes quiet can't hold the one
        // pairing session.
        std::chrono::milliseconds beforePrompt{std::chrono::seconds(5)};
        // How long the prompt waits for the user; then it goes, and the pairing with it.
        std::chrono::milliseconds promptWait{std::chrono::seconds(60)};
        // A phone that doesn't answer a playlists request within this time is taken as gone.
        std::chrono::milliseconds replyWait{std::chrono::seconds(120)};
        // A paired connection that hasn't finished its TLS handshake and said hello this long
        // after it was accepted is closed, so a stranger can't hold a connection open.
        std::chrono::milliseconds helloWait{std::chrono::seconds(10)};
        // Open connections on each listener (a thread each), in all and from one address. On
        // the paired port, when one is full, the oldest connection that hasn't said hello is
        // closed to let the newcomer in; on the pairing port the newcomer is closed.
        int maxConnections = 32;
        int maxPerAddress = 4;
        // A connection to the paired port costs no thread until its TLS handshake begins, which
        // must be within `handshakeWait` of its accept. Until then it waits, and far more may
        // wait, in all and from one address; when too many do, the oldest waiting is closed.
        std::chrono::milliseconds handshakeWait{std::chrono::seconds(3)};
        int maxWaiting = 256;
        int maxWaitingPerAddress = 32;
        // An address whose pairings end unanswered or declined `strikes` times within
        // `strikeWindow` is refused pairing for `refusedFor`; each time it is refused again
        // before it has been quiet for a whole window, for twice as long as the time before, up
        // to `longestRefusal`.
        int strikes = 3;
        std::chrono::milliseconds strikeWindow{std::chrono::hours(1)};
        std::chrono::milliseconds refusedFor{std::chrono::minutes(5)};
        std::chrono::milliseconds longestRefusal{std::chrono::hours(24)};
        // Addresses whose strikes are remembered: enough for any home network and then some, few
        // enough that a peer with many addresses can't make the table large.
        size_t strikeAddresses = 4096;
        std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
        LinkPeer::Options peer;
        // Advertise the listeners on the local network (Avahi).
        bool advertise = true;
        // Reads the last sync of a phone; none when there is none (the sync subsystem's record).
        std::function<std::optional<LastSync>(LibraryStore&, const std::string& phoneID)> lastSyncOf;
    };

    LinkServer(std::shared_ptr<LibraryStore> store, MusicStore music, std::unique_ptr<LinkSecrets> secrets,
               std::string computerID, Options options, QObject* parent = nullptr);
    ~LinkServer() override;

    // --- What the views read -------------------------------------------------------------
    const std::vector<Phone>& phones() const { return phones_; }
    bool openToPair() const { return openToPair_; }
    // Stores the choice (setting "openToPair") and brings the listeners in line, every time.
    void setOpenToPair(bool open);
    const std::optional<PairPrompt>& prompt() const { return prompt_; }
    const std::optional<QString>& problem() const { return problem_; }
    const std::map<std::string, SyncStatus>& syncs() const { return syncs_; }
    const std::string& computerID() const { return computerID_; }
    const std::string& computerName() const { return computerName_; }
    // Where the phones' keys are kept, in words.
    QString keysKeptWhere() const { return secrets_->where(); }
    // Whether phones on the network can find this computer (an Avahi daemon answers).
    bool discoveryOn() const;
    // Open connections on the paired listener, and those waiting for their handshake to begin
    // (for its limits' tests).
    int pairedConnections() const;
    int pairedWaiting() const;

    // --- Actions ---------------------------------------------------------------------------
    void updateListeners();
    void restartPairedListener();
    // Rebuilds phones() from the store off the GUI thread; `done` runs after the assignment.
    void reloadPhones(std::function<void()> done = {});
    void rename(const std::string& phoneID, const std::string& label);
    void unpair(const std::string& phoneID);
    void refreshReports();
    // The user's answer to prompt().
    void answer(bool accept);
    void dismissSync(const std::string& phoneID);

    // --- The paired-connection API the sync builds on --------------------------------------
    // The connected phone's peer; null when it is not connected.
    LinkPeer* peer(const std::string& phoneID) const;
    // Sends on the phone's connection; false when it is not connected.
    bool send(const std::string& phoneID, const LinkMessage& message);
    // Asks a connected phone for its playlists; `done` gets them, or why not (the phone went
    // away, was unpaired or didn't answer in time), exactly once, on the GUI thread.
    using PlaylistsResult = std::variant<std::vector<LinkPlaylist>, LinkTransferError>;
    void requestPlaylists(const std::string& phoneID, std::function<void(PlaylistsResult)> done);
    // Sets or removes a phone's sync status (the sync subsystem drives it).
    void setSync(const std::string& phoneID, std::optional<SyncStatus> status);
    // A phone's syncProgress (done false) and syncDone (done true).
    std::function<void(const std::string& phoneID, const LinkSyncProgress&, bool done)> onSyncProgress;
    // A phone's connection ended (after its unfinished sync was marked as gone).
    std::function<void(const std::string& phoneID)> onPhoneGone;

    // Callbacks the model installs.
    using SalvagedSong = std::pair<std::filesystem::path, PhoneReport::Song>;
    // Imports songs fetched from a phone into the library; `progress` (done, total) runs on the
    // GUI thread. `done` is answered once the files are no longer needed: with why, when the
    // songs couldn't be taken in.
    std::function<void(std::vector<SalvagedSong>, std::string phoneName, std::function<void(int64_t, int64_t)> progress,
                       tasks::Completion done)>
        importSalvaged;
    std::function<void()> libraryChanged;
    std::function<void()> favoritesChanged;

    // The ports the listeners took (0 when a listener isn't running).
    uint16_t pairingPort() const;
    uint16_t pairedPort() const;

    const std::shared_ptr<LibraryStore>& store() const { return store_; }
    const MusicStore& music() const { return music_; }

signals:
    void phonesChanged();
    void openToPairChanged();
    void promptChanged();
    void problemChanged();
    void syncsChanged();

private:
    struct PairingSession;

    enum class PairingEnd { paired,
                            withdrawn,
                            unanswered };

    // The problem shown: the listeners' before discovery's.
    void setProblem(std::optional<QString> problem);
    void setDiscoveryProblem(std::optional<QString> problem);
    void setPrompt(std::optional<PairPrompt> prompt);
    std::unique_ptr<LinkListener> makeListener(LinkGate& gate);
    LinkConnection* acceptPairing(int socket, const std::string& address);
    void pairing(const LinkMessage& message, const std::shared_ptr<PairingSession>& session);
    void endSession(PairingEnd end = PairingEnd::unanswered);
    // Counts a pairing from `address` that ended without a pairing; enough of them close
    // pairing to it for a while.
    void strike(const std::string& address);
    bool refusedToPair(const std::string& address);
    LinkConnection* acceptPaired(int socket, LinkGate::Clock::time_point accepted);
    void pairedMessage(LinkPeer* peer, const std::shared_ptr<std::string>& slot, LinkMessage message);
    void pairedClosed(LinkPeer* peer, const std::shared_ptr<std::string>& slot);
    void finishPlaylists(const std::string& phoneID, PlaylistsResult result);
    void seen(const std::string& phoneID, std::shared_ptr<const PhoneReport> report = {});
    // Hands memory that large reports and closed connections used back to the system.
    void giveMemoryBack();
    void advertise();

    std::shared_ptr<LibraryStore> store_;
    MusicStore music_;
    std::unique_ptr<LinkSecrets> secrets_;
    std::string computerID_;
    std::string computerName_;
    Options options_;

    std::vector<Phone> phones_;
    bool openToPair_ = false;
    std::optional<PairPrompt> prompt_;
    std::optional<QString> problem_;
    std::optional<QString> listenerProblem_;
    std::optional<QString> discoveryProblem_;
    std::map<std::string, SyncStatus> syncs_;

    std::unique_ptr<LinkListener> pairingListener_;
    std::unique_ptr<LinkListener> pairedListener_;
    std::shared_ptr<LinkTls> pairedTls_;
    std::map<std::string, QPointer<LinkPeer>> connections_;
    std::shared_ptr<PairingSession> session_;
    std::unique_ptr<LinkGate> pairingGate_;
    std::unique_ptr<LinkGate> pairedGate_;
    // Per address: when its pairings ended without a pairing (within the window), until when
    // it is refused, how often it was refused since it was last quiet for a whole window, and
    // when it last struck or its refusal ended.
    struct Strikes {
        std::vector<std::chrono::steady_clock::time_point> at;
        std::optional<std::chrono::steady_clock::time_point> refusedUntil;
        int refusals = 0;
        std::chrono::steady_clock::time_point last;
    };
    std::map<std::string, Strikes> strikes_;
    // The reports of the paired phones, as read from the store or received.
    std::map<std::string, std::shared_ptr<const PhoneReport>> reports_;
    struct PlaylistsWait {
        std::function<void(PlaylistsResult)> done;
        std::unique_ptr<QTimer> timer;
    };
    std::map<std::string, PlaylistsWait> playlistReplies_;
    std::unique_ptr<LinkDiscovery> discovery_;
    uint64_t reloads_ = 0;
    QTimer trim_;
};

}
