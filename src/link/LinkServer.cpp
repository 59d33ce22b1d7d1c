#include "link/LinkServer.h"
#include "link/LinkDiscovery.h"
#include "link/LinkLog.h"
#include "link/LinkQueries.h"
#include "link/LinkTls.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/MacLibraryStore.h"

#include <QSettings>
#include <QSysInfo>

namespace folvia {

namespace {

constexpr char openToPairKey[] = "openToPair";

std::string trimmedLabel(const std::string& label)
{
    const auto first = label.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = label.find_last_not_of(" \t");
    return label.substr(first, last - first + 1);
}

}

void LinkListener::incomingConnection(qintptr socket)
{
    if (accepted)
        accepted(int(socket));
    else
        ::close(int(socket));
}

std::string LinkServer::Phone::shownName() const { return label.empty() ? friendlyModel(model) : label; }

const char* LinkServer::rawValue(Salvage salvage)
{
    switch (salvage) {
    case Salvage::importIt:
        return "Import";
    case Salvage::quarantine:
        return "Quarantine";
    case Salvage::ignore:
        return "Ignore";
    }
    return "";
}

std::optional<LinkServer::Salvage> LinkServer::salvage(const std::string& rawValue)
{
    for (Salvage s : {Salvage::importIt, Salvage::quarantine, Salvage::ignore})
        if (rawValue == LinkServer::rawValue(s))
            return s;
    return std::nullopt;
}

// The one pairing in progress.
struct LinkServer::PairingSession {
    QPointer<LinkConnection> link;
    LinkPairing::KeyPair privateKey;
    QByteArray nonce = LinkPairing::nonce();
    std::string phoneID;
    std::string model;
    QByteArray phoneKey;
    bool offered = false;
    bool revealed = false;
    std::optional<QByteArray> sharedKey;
    QTimer idle;
};

LinkServer::LinkServer(std::shared_ptr<MacLibraryStore> store, MusicStore music, std::unique_ptr<LinkSecrets> secrets,
                       std::string macID, Options options, QObject* parent)
    : QObject(parent), store_(std::move(store)), music_(std::move(music)), secrets_(std::move(secrets)),
      macID_(std::move(macID)), options_(std::move(options))
{
    const QString host = QSysInfo::machineHostName();
    macName_ = host.isEmpty() ? "Computer" : host.toStdString();
    openToPair_ = QSettings().value(openToPairKey, false).toBool();
}

LinkServer::~LinkServer()
{
    // Connections are children; their workers let go of the sockets as they are deleted.
    if (session_ && session_->link)
        session_->link->cancel();
}

bool LinkServer::discoveryOn() const { return discovery_ && discovery_->running(); }

void LinkServer::setOpenToPair(bool open)
{
    const bool changed = open != openToPair_;
    openToPair_ = open;
    QSettings().setValue(openToPairKey, open);
    if (changed)
        emit openToPairChanged();
    updateListeners();
}

void LinkServer::setProblem(std::optional<QString> problem)
{
    if (problem == problem_)
        return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void LinkServer::setPrompt(std::optional<PairPrompt> prompt)
{
    prompt_ = std::move(prompt);
    emit promptChanged();
}

std::unique_ptr<LinkListener> LinkServer::makeListener(std::function<void(int)> accept)
{
    auto listener = std::make_unique<LinkListener>();
    listener->accepted = std::move(accept);
    if (!listener->listen(options_.address, 0)) {
        qCWarning(lcLink) << "A phone listener can't listen:" << listener->errorString();
        setProblem(QStringLiteral("Folvia couldn't start listening for phones."));
        return nullptr;
    }
    setProblem(std::nullopt);
    return listener;
}

uint16_t LinkServer::pairingPort() const { return pairingListener_ ? pairingListener_->serverPort() : 0; }
uint16_t LinkServer::pairedPort() const { return pairedListener_ ? pairedListener_->serverPort() : 0; }

void LinkServer::advertise()
{
    // Avahi is reached only once there is something to advertise.
    if (!discovery_ && options_.advertise && (pairingPort() != 0 || pairedPort() != 0))
        discovery_ = std::make_unique<LinkDiscovery>(macName_, macID_);
    if (discovery_)
        discovery_->advertise(pairingPort(), pairedPort());
}

void LinkServer::restartPairedListener()
{
    pairedListener_.reset();
    std::map<std::string, QByteArray> keys;
    for (const auto& phone : phones_)
        if (auto key = secrets_->key(phone.id))
            keys[phone.id] = *key;
    if (!keys.empty()) {
        try {
            pairedTls_ = LinkTls::server(std::move(keys));
            pairedListener_ = makeListener([this](int socket) { acceptPaired(socket); });
        } catch (const std::exception& e) {
            qCWarning(lcLink) << "TLS for paired phones can't be set up:" << e.what();
            setProblem(QStringLiteral("Folvia couldn't start listening for phones."));
        }
    }
    advertise();
}

void LinkServer::updateListeners()
{
    if (!pairedListener_ && !phones_.empty())
        restartPairedListener();
    if (phones_.empty() && pairedListener_)
        pairedListener_.reset();
    if (openToPair_ && !pairingListener_)
        pairingListener_ = makeListener([this](int socket) { acceptPairing(socket); });
    if (!openToPair_ && pairingListener_) {
        pairingListener_.reset();
        if (session_) {
            if (session_->link)
                session_->link->cancel();
            session_.reset();
            setPrompt(std::nullopt);
        }
    }
    if (!openToPair_ && phones_.empty())
        setProblem(std::nullopt);
    advertise();
}

void LinkServer::reloadPhones(std::function<void()> done)
{
    std::vector<std::string> connected;
    for (const auto& [id, peer] : connections_)
        if (peer)
            connected.push_back(id);
    const uint64_t reload = ++reloads_;
    auto lastSyncOf = options_.lastSyncOf;
    tasks::run(
        this,
        [store = store_, connected, lastSyncOf] {
            std::vector<Phone> phones;
            auto rows =
                attempt(lcLink(), "Reading the paired phones", [&] { return store->devices(); }).value_or(std::vector<MacLibraryStore::DeviceRow>{});
            for (auto& row : rows) {
                Phone phone;
                phone.id = row.phoneID;
                phone.model = row.model;
                phone.label = row.label;
                phone.paired = row.paired;
                phone.lastSeen = row.lastSeen;
                phone.report = row.report;
                phone.connected = std::find(connected.begin(), connected.end(), row.phoneID) != connected.end();
                if (phone.report)
                    phone.notOnMac = attempt(lcLink(), "Counting a phone's songs not on this computer", [&] {
                        return int64_t(store->notHere(phone.report->songs).size());
                    });
                if (lastSyncOf)
                    phone.lastSync =
                        attempt(lcLink(), "Reading a phone's last sync", [&] { return lastSyncOf(*store, phone.id); })
                            .value_or(std::nullopt);
                phones.push_back(std::move(phone));
            }
            for (auto& phone : phones) {
                if (phone.connected)
                    continue;
                const Date seen = phone.lastSeen.value_or(phone.paired);
                for (auto it = phones.rbegin(); it != phones.rend(); ++it) {
                    if (it->id != phone.id && it->model == phone.model && it->paired > seen) {
                        phone.pairedAgainAs = it->shownName();
                        break;
                    }
                }
            }
            return phones;
        },
        [this, reload, done](std::vector<Phone> phones) {
            // An older reload that finishes late doesn't overwrite a newer one.
            if (reload == reloads_) {
                phones_ = std::move(phones);
                emit phonesChanged();
            }
            if (done)
                done();
        });
}

void LinkServer::rename(const std::string& phoneID, const std::string& label)
{
    tasks::run(
        this,
        [store = store_, phoneID, label = trimmedLabel(label)] {
            attempt(lcLink(), "Renaming a phone", [&] { store->renameDevice(phoneID, label); });
        },
        [this] { reloadPhones(); });
}

void LinkServer::unpair(const std::string& phoneID)
{
    if (auto it = connections_.find(phoneID); it != connections_.end()) {
        QPointer<LinkPeer> peer = it->second;
        connections_.erase(it);
        if (peer) {
            peer->send(Link::Goodbye{"unpaired"});
            peer->link()->cancelLater(500);
        }
    }
    // A playlists request waiting for the phone ends here: its connection's end no longer
    // reaches it.
    finishPlaylists(phoneID, LinkTransferError::disconnected);
    secrets_->remove(phoneID);
    tasks::run(
        this, [store = store_, phoneID] { attempt(lcLink(), "Forgetting a phone", [&] { store->removeDevice(phoneID); }); },
        [this] { reloadPhones([this] { restartPairedListener(); }); });
}

void LinkServer::refreshReports()
{
    for (const auto& [id, peer] : connections_)
        if (peer)
            peer->send(Link::ReportRequest{});
    reloadPhones();
}

void LinkServer::dismissSync(const std::string& phoneID)
{
    auto it = syncs_.find(phoneID);
    if (it != syncs_.end() && it->second.finished) {
        syncs_.erase(it);
        emit syncsChanged();
    }
}

void LinkServer::setSync(const std::string& phoneID, std::optional<SyncStatus> status)
{
    if (status)
        syncs_[phoneID] = std::move(*status);
    else
        syncs_.erase(phoneID);
    emit syncsChanged();
}

LinkPeer* LinkServer::peer(const std::string& phoneID) const
{
    auto it = connections_.find(phoneID);
    return it == connections_.end() ? nullptr : it->second.data();
}

bool LinkServer::send(const std::string& phoneID, const LinkMessage& message)
{
    LinkPeer* p = peer(phoneID);
    if (!p || p->closed())
        return false;
    p->send(message);
    return true;
}

// ---- Pairing --------------------------------------------------------------------------------

void LinkServer::acceptPairing(int socket)
{
    auto* link = new LinkConnection(socket, nullptr, this);
    if (!openToPair_ || session_) {
        QPointer<LinkConnection> refused(link);
        link->onReady = [refused] {
            if (!refused)
                return;
            refused->send(Link::PairDecision{false});
            refused->cancel();
        };
        link->onClose = [refused](std::optional<QString>) {
            if (refused)
                refused->deleteLater();
        };
        link->start();
        return;
    }
    auto session = std::make_shared<PairingSession>();
    session->link = link;
    session->idle.setSingleShot(true);
    connect(&session->idle, &QTimer::timeout, this, [this, weak = std::weak_ptr(session)] {
        auto s = weak.lock();
        if (!s || s != session_)
            return;
        qCWarning(lcLink) << "A phone that asked to pair went silent; its pairing is dropped";
        endSession();
    });
    session->idle.start(options_.pairingIdle);
    session_ = session;
    QPointer<LinkServer> self(this);
    std::weak_ptr<PairingSession> weak = session;
    link->onMessage = [self, weak](const LinkMessage& message) {
        auto s = weak.lock();
        if (self && s)
            self->pairing(message, s);
    };
    link->onClose = [self, weak, link](std::optional<QString>) {
        link->deleteLater();
        auto s = weak.lock();
        if (self && s && s == self->session_) {
            self->session_.reset();
            self->setPrompt(std::nullopt);
        }
    };
    link->start();
}

void LinkServer::endSession()
{
    if (!session_)
        return;
    if (session_->link)
        session_->link->cancel();
    session_.reset();
    setPrompt(std::nullopt);
}

void LinkServer::pairing(const LinkMessage& message, const std::shared_ptr<PairingSession>& session)
{
    if (session != session_)
        return;
    if (auto* request = std::get_if<Link::PairRequest>(&message)) {
        // One exchange per connection: a second request would get an offer whose nonce the
        // phone has already seen revealed, letting a peer in the middle try keys offline.
        if (session->offered) {
            qCWarning(lcLink) << "A phone asked to pair twice on one connection; the pairing is dropped";
            endSession();
            return;
        }
        session->offered = true;
        session->phoneID = request->phoneID;
        session->model = request->model;
        session->phoneKey = request->publicKey;
        session->idle.start(options_.pairingIdle);
        const QByteArray macKey = session->privateKey.publicKey();
        session->link->send(Link::PairOffer{macID_, macName_, macKey,
                                            LinkPairing::commitment(macKey, session->phoneKey, session->nonce)});
        return;
    }
    if (auto* phoneNonce = std::get_if<Link::PairNonce>(&message)) {
        if (!session->offered)
            return;
        if (session->revealed) {
            qCWarning(lcLink) << "A phone sent its pairing nonce twice on one connection; the pairing is dropped";
            endSession();
            return;
        }
        session->revealed = true;
        session->idle.stop();
        const QByteArray macKey = session->privateKey.publicKey();
        const std::string code = LinkPairing::code(session->phoneKey, macKey, phoneNonce->nonce, session->nonce);
        session->sharedKey = session->privateKey.sharedKey(session->phoneKey, phoneNonce->nonce, session->nonce,
                                                           session->phoneID, macID_);
        session->link->send(Link::PairReveal{session->nonce});
        setPrompt(PairPrompt{QUuid::createUuid(), session->model, code});
    }
}

void LinkServer::answer(bool accept)
{
    setPrompt(std::nullopt);
    if (!session_)
        return;
    std::shared_ptr<PairingSession> session = std::move(session_);
    session_.reset();
    QPointer<LinkConnection> link = session->link;
    if (accept && session->sharedKey) {
        secrets_->store(*session->sharedKey, session->phoneID);
        if (link) {
            link->send(Link::PairDecision{true});
            link->cancelLater(500);
        }
        tasks::run(
            this,
            [store = store_, phoneID = session->phoneID, model = session->model] {
                attempt(lcLink(), "Recording a paired phone", [&] { store->addDevice(phoneID, model); });
            },
            [this] { reloadPhones([this] { restartPairedListener(); }); });
        return;
    }
    if (link) {
        link->send(Link::PairDecision{false});
        link->cancelLater(500);
    }
}

// ---- Paired connections -----------------------------------------------------------------------

void LinkServer::acceptPaired(int socket)
{
    auto* link = new LinkConnection(socket, pairedTls_, nullptr);
    auto* peer = new LinkPeer(link, options_.peer, this);
    auto slot = std::make_shared<std::string>();
    QPointer<LinkServer> self(this);
    peer->serveFile = [self](const FileRef& ref) -> std::optional<std::filesystem::path> {
        if (!self || !ref.audioID)
            return std::nullopt;
        auto path = attempt(lcLink(), "Finding a song a phone asked for", [&] {
                        return LinkQueries::storePathForAudioID(*self->store_, *ref.audioID);
                    }).value_or(std::nullopt);
        if (!path)
            return std::nullopt;
        return self->music_.root / *path;
    };
    peer->onMessage = [self, peer, slot](const LinkMessage& message) {
        if (self)
            self->pairedMessage(peer, slot, message);
    };
    peer->onClose = [self, peer, slot] {
        peer->deleteLater();
        if (self)
            self->pairedClosed(peer, slot);
    };
    link->start();
}

void LinkServer::pairedMessage(LinkPeer* peer, const std::shared_ptr<std::string>& slot, const LinkMessage& message)
{
    if (auto* hello = std::get_if<Link::Hello>(&message)) {
        const bool listed = std::any_of(phones_.begin(), phones_.end(), [&](const Phone& p) { return p.id == hello->phoneID; });
        // The key TLS chose names the phone; a hello naming another would let one paired phone
        // pose as another.
        if (!listed || hello->phoneID != peer->link()->identity()) {
            if (listed)
                qCWarning(lcLink) << "A phone's hello names another phone than its key; it is dropped";
            peer->send(Link::Goodbye{listed ? "mismatch" : "unpaired"});
            peer->link()->cancelLater(0);
            return;
        }
        *slot = hello->phoneID;
        if (auto it = connections_.find(hello->phoneID); it != connections_.end() && it->second && it->second != peer)
            it->second->link()->cancel();
        connections_[hello->phoneID] = peer;
        peer->send(Link::Welcome{macID_, macName_});
        seen(hello->phoneID, std::nullopt);
        return;
    }
    if (slot->empty())
        return;
    const std::string phoneID = *slot;
    if (auto* report = std::get_if<Link::Report>(&message)) {
        seen(phoneID, report->report);
    } else if (auto* goodbye = std::get_if<Link::Goodbye>(&message)) {
        if (goodbye->reason == "unpaired")
            unpair(phoneID);
    } else if (auto* playlists = std::get_if<Link::Playlists>(&message)) {
        finishPlaylists(phoneID, playlists->playlists);
    } else if (auto* progress = std::get_if<Link::SyncProgress>(&message)) {
        if (onSyncProgress)
            onSyncProgress(phoneID, progress->progress, false);
    } else if (auto* done = std::get_if<Link::SyncDone>(&message)) {
        if (onSyncProgress)
            onSyncProgress(phoneID, done->progress, true);
    }
}

void LinkServer::pairedClosed(LinkPeer* peer, const std::shared_ptr<std::string>& slot)
{
    if (slot->empty())
        return;
    const std::string phoneID = *slot;
    auto it = connections_.find(phoneID);
    if (it == connections_.end() || it->second != peer)
        return;
    connections_.erase(it);
    finishPlaylists(phoneID, LinkTransferError::disconnected);
    if (auto sync = syncs_.find(phoneID); sync != syncs_.end() && !sync->second.finished) {
        sync->second.finished = true;
        sync->second.failure = "The phone went away. Open Folvia on it and sync again; what landed stays.";
        emit syncsChanged();
    }
    if (onPhoneGone)
        onPhoneGone(phoneID);
    seen(phoneID, std::nullopt);
}

void LinkServer::seen(const std::string& phoneID, std::optional<PhoneReport> report)
{
    tasks::run(
        this,
        [store = store_, phoneID, report = std::move(report)] {
            attempt(lcLink(), "Recording a phone as seen", [&] { store->deviceSeen(phoneID, report); });
        },
        [this] { reloadPhones(); });
}

void LinkServer::requestPlaylists(const std::string& phoneID, std::function<void(PlaylistsResult)> done)
{
    LinkPeer* p = peer(phoneID);
    if (!p || p->closed()) {
        QTimer::singleShot(0, this, [done] { done(LinkTransferError::disconnected); });
        return;
    }
    finishPlaylists(phoneID, LinkTransferError::disconnected);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, phoneID] {
        qCWarning(lcLink) << "A phone didn't answer a playlists request in time";
        finishPlaylists(phoneID, LinkTransferError::stalled);
    });
    timer->start(options_.replyWait);
    playlistReplies_[phoneID] = PlaylistsWait{std::move(done), std::move(timer)};
    p->send(Link::PlaylistsRequest{});
}

void LinkServer::finishPlaylists(const std::string& phoneID, PlaylistsResult result)
{
    auto it = playlistReplies_.find(phoneID);
    if (it == playlistReplies_.end())
        return;
    auto done = std::move(it->second.done);
    playlistReplies_.erase(it);
    if (done)
        done(std::move(result));
}

}
