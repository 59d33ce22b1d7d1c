/*
 * Pairs phones with this computer and serves the paired ones, over two listeners whose sockets
 * each pass through a LinkGate. A pairing connection drives the single session: request, offer,
 * nonce, reveal, then the user's answer, which stores the shared key and records the phone. The
 * paired listener's TLS is built from the stored keys of the phones in phones_, so a change of
 * phones runs in order: database, reloadPhones, restartPairedListener. A paired connection counts
 * for a phone only once its hello is accepted; connections_ then points to it, and its reports,
 * playlists and sync progress are handled under that phone's ID.
 */
#include "link/LinkServer.h"
#include "link/LinkDiscovery.h"
#include "link/LinkLog.h"
#include "link/LinkQueries.h"
#include "link/LinkTls.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"

#include <QSettings>
#include <QSysInfo>

#include <malloc.h>
#include <unistd.h>

namespace folvia {

namespace {

constexpr char openToPairKey[] = "openToPair";

// Pairing messages are a few hundred bytes: a frame on the pairing port is held to a few KiB
// and each value to a sane length, so a stranger can't make the computer hold megabytes.
constexpr uint32_t pairingMaxBody = 4096;
constexpr qsizetype pairingMaxField = 256;

// Strips spaces and tabs from both ends: "  Phone " has its first other character at 2 and its
// last at 6, so substr(2, 5) gives "Phone". A label of blanks only becomes empty, and shownName
// then falls back to the model.
std::string trimmedLabel(const std::string& label)
{
    const auto first = label.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = label.find_last_not_of(" \t");
    return label.substr(first, last - first + 1);
}

}

// Hands the raw descriptor over instead of letting Qt wrap it in a socket. Whoever set accepted
// owns it from then on; with no handler it is closed here, since nothing else would do it.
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

// The inverse of rawValue, found by trying each case, so the words themselves stand in one place.
// The match is exact: "Import" gives importIt, "import" gives nothing. A new case has to be added
// to this list as well as to the switch.
std::optional<LinkServer::Salvage> LinkServer::salvage(const std::string& rawValue)
{
    for (Salvage s : {Salvage::importIt, Salvage::quarantine, Salvage::ignore})
        if (rawValue == LinkServer::rawValue(s))
            return s;
    return std::nullopt;
}

// The one pairing in progress.
struct LinkServer::PairingSession {
    // Weak, because the connection belongs to the server and is deleted after its close; it can be
    // gone before the session is.
    QPointer<LinkConnection> link;
    std::string address;
    LinkPairing::KeyPair privateKey;
    // Drawn with the session and sent only as a commitment at first; the phone sees the value
    // itself after it has sent its own nonce.
    QByteArray nonce = LinkPairing::nonce();
    std::string phoneID;
    std::string model;
    QByteArray phoneKey;
    // offered and revealed each turn true once and stay so; they allow one request and one nonce
    // per connection.
    bool offered = false;
    bool revealed = false;
    std::optional<QByteArray> sharedKey;
    // Until the prompt, then the prompt's own.
    QTimer deadline;
};

LinkServer::LinkServer(std::shared_ptr<LibraryStore> store, MusicStore music, std::unique_ptr<LinkSecrets> secrets,
                       std::string computerID, Options options, QObject* parent)
    : QObject(parent), store_(std::move(store)), music_(std::move(music)), secrets_(std::move(secrets)),
      computerID_(std::move(computerID)), options_(std::move(options))
{
    LinkGate::Limits pairing;
    pairing.open = options_.maxConnections;
    pairing.openPerAddress = options_.maxPerAddress;
    pairingGate_ = std::make_unique<LinkGate>(pairing);
    pairingGate_->open = [this](int socket, const std::string& address, LinkGate::Clock::time_point) {
        return acceptPairing(socket, address);
    };
    LinkGate::Limits paired = pairing;
    paired.closeOldest = true;
    paired.waiting = options_.maxWaiting;
    paired.waitingPerAddress = options_.maxWaitingPerAddress;
    paired.firstByteWait = options_.handshakeWait;
    // Every TLS connection opens with a handshake record.
    paired.firstByte = 0x16;
    pairedGate_ = std::make_unique<LinkGate>(paired);
    pairedGate_->open = [this](int socket, const std::string&, LinkGate::Clock::time_point accepted) {
        return acceptPaired(socket, accepted);
    };
    trim_.setSingleShot(true);
    trim_.setInterval(std::chrono::seconds(1));
    connect(&trim_, &QTimer::timeout, this, [] { ::malloc_trim(0); });
    const QString host = QSysInfo::machineHostName();
    computerName_ = host.isEmpty() ? "Computer" : host.toStdString();
    openToPair_ = QSettings().value(openToPairKey, false).toBool();
}

LinkServer::~LinkServer()
{
    discovery_.reset();
    // Connections are children; deleting them ends their threads' work (a last message still
    // leaves, briefly), and then the link's threads are waited for, so none outlives it.
    const QObjectList children = this->children();
    for (QObject* child : children)
        if (qobject_cast<LinkPeer*>(child) || qobject_cast<LinkConnection*>(child))
            delete child;
    LinkThread::joinLetGo();
}

bool LinkServer::discoveryOn() const { return discovery_ && discovery_->running(); }

int LinkServer::pairedConnections() const { return pairedGate_->openCount(); }

int LinkServer::pairedWaiting() const { return pairedGate_->waitingCount(); }

void LinkServer::giveMemoryBack()
{
    // Once things are quiet: what a large report or many connections took goes back to the
    // system instead of staying with the allocator's per-thread arenas.
    trim_.start();
}

// The value is saved and the listeners are gone over even when it hasn't changed, so setting it to
// true again retries a pairing listener that couldn't open.
void LinkServer::setOpenToPair(bool open)
{
    const bool changed = open != openToPair_;
    openToPair_ = open;
    QSettings().setValue(openToPairKey, open);
    if (changed)
        emit openToPairChanged();
    updateListeners();
}

// Sets the listener's half of the problem line. A listener problem hides a discovery problem; once
// it is cleared, the discovery problem shows again. problemChanged is sent only when the shown
// text differs.
void LinkServer::setProblem(std::optional<QString> problem)
{
    listenerProblem_ = std::move(problem);
    auto shown = listenerProblem_ ? listenerProblem_ : discoveryProblem_;
    if (shown == problem_)
        return;
    problem_ = std::move(shown);
    emit problemChanged();
}

void LinkServer::setDiscoveryProblem(std::optional<QString> problem)
{
    discoveryProblem_ = std::move(problem);
    setProblem(listenerProblem_);
}

void LinkServer::setPrompt(std::optional<PairPrompt> prompt)
{
    prompt_ = std::move(prompt);
    emit promptChanged();
}

// Returns null when listening fails, after setting the problem line; callers then leave their
// listener empty, and its port reads as 0. Listening on port 0 lets the system pick a free port,
// which is why the ports have to be advertised.
std::unique_ptr<LinkListener> LinkServer::makeListener(LinkGate& gate)
{
    auto listener = std::make_unique<LinkListener>();
    listener->accepted = [&gate](int socket) { gate.take(socket); };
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

// Tells discovery the current ports, 0 for a listener that isn't open, so it has to run after a
// change to either listener.
void LinkServer::advertise()
{
    // Avahi is reached only once there is something to advertise.
    if (!discovery_ && options_.advertise && (pairingPort() != 0 || pairedPort() != 0)) {
        // Avahi reports from its own thread; the problem line changes on the GUI thread. The
        // discovery ends (and its thread with it) before this object does.
        discovery_ = std::make_unique<LinkDiscovery>(computerName_, computerID_, [this](std::optional<std::string> why) {
            QMetaObject::invokeMethod(
                this,
                [this, why] {
                    setDiscoveryProblem(why ? std::optional(QStringLiteral("Phones can't reach Folvia right now: ")
                                                            + QString::fromStdString(*why))
                                            : std::nullopt);
                },
                Qt::QueuedConnection);
        });
    }
    if (discovery_)
        discovery_->advertise(pairingPort(), pairedPort());
    // With nothing to advertise, nothing is missed.
    if (pairingPort() == 0 && pairedPort() == 0)
        setDiscoveryProblem(std::nullopt);
}

// Builds the paired listener anew from phones_ and their stored keys, since the TLS setup takes
// its keys once, when it is made. phones_ must be up to date first. A phone without a stored key
// is left out; if no key is left, no listener opens and the paired port is 0.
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
            pairedListener_ = makeListener(*pairedGate_);
        } catch (const std::exception& e) {
            qCWarning(lcLink) << "TLS for paired phones can't be set up:" << e.what();
            setProblem(QStringLiteral("Folvia couldn't start listening for phones."));
        }
    }
    advertise();
}

// Brings both listeners in line with openToPair_ and phones_; a listener that should be open and
// already is stays as it is. That goes for the paired one too, so a changed set of phones needs
// restartPairedListener for its keys to take effect.
void LinkServer::updateListeners()
{
    if (!pairedListener_ && !phones_.empty())
        restartPairedListener();
    if (phones_.empty() && pairedListener_)
        pairedListener_.reset();
    if (openToPair_ && !pairingListener_)
        pairingListener_ = makeListener(*pairingGate_);
    if (!openToPair_ && pairingListener_) {
        pairingListener_.reset();
        // Closing pairing in mid-exchange counts as withdrawn, so the phone's address gets no
        // strike.
        endSession(PairingEnd::withdrawn);
    }
    if (!openToPair_ && phones_.empty())
        setProblem(std::nullopt);
    advertise();
}

// Gathers the list of phones in one closure that uses only the copies it captured, then puts it
// into the members in a second one. done runs even when a newer reload has made this result stale,
// so steps chained on it, such as restarting the paired listener, still happen.
void LinkServer::reloadPhones(std::function<void()> done)
{
    std::vector<std::string> connected;
    for (const auto& [id, peer] : connections_)
        if (peer)
            connected.push_back(id);
    // Numbers this reload: with reloads 4 and 5 under way, 4 finishing last finds reloads_ at 5
    // and leaves phones_ alone.
    const uint64_t reload = ++reloads_;
    auto lastSyncOf = options_.lastSyncOf;
    // Reports already in memory are shared, not read again: a large one is slow to read and
    // would be held twice.
    tasks::run(
        this,
        [store = store_, connected, lastSyncOf, known = reports_] {
            std::vector<Phone> phones;
            auto rows = attempt(lcLink(), "Reading the paired phones", [&] {
                            return store->devices(false);
                        }).value_or(std::vector<LibraryStore::DeviceRow>{});
            for (auto& row : rows) {
                Phone phone;
                phone.id = row.phoneID;
                phone.model = row.model;
                phone.label = row.label;
                phone.paired = row.paired;
                phone.lastSeen = row.lastSeen;
                if (auto it = known.find(row.phoneID); it != known.end()) {
                    phone.report = it->second;
                } else if (auto report = attempt(lcLink(), "Reading a phone's report",
                                                 [&] { return store->deviceReport(row.phoneID); })
                                             .value_or(std::nullopt)) {
                    phone.report = std::make_shared<const PhoneReport>(std::move(*report));
                }
                phone.connected = std::find(connected.begin(), connected.end(), row.phoneID) != connected.end();
                if (phone.report)
                    phone.notOnComputer = attempt(lcLink(), "Counting a phone's songs not on this computer",
                                                  [&] { return store->countNotHere(phone.report->songs); });
                if (lastSyncOf)
                    phone.lastSync =
                        attempt(lcLink(), "Reading a phone's last sync", [&] { return lastSyncOf(*store, phone.id); })
                            .value_or(std::nullopt);
                phones.push_back(std::move(phone));
            }
            // Marks a phone that seems to have been paired again under a new ID. One last seen on
            // the 10th is marked when another of the same model was paired on the 12th, but not
            // when that one was paired on the 8th. A phone without a last-seen date counts from
            // its pairing. The search starts at the end of the list, and the first match gives the
            // name.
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
                // A report received while this reload ran is the newer one.
                std::map<std::string, std::shared_ptr<const PhoneReport>> reports;
                for (auto& phone : phones) {
                    if (auto it = reports_.find(phone.id); it != reports_.end())
                        phone.report = it->second;
                    if (phone.report)
                        reports[phone.id] = phone.report;
                }
                reports_ = std::move(reports);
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

// Ends the phone's connection, then forgets its report, its key and its row. The entry leaves
// connections_ first, so when the connection closes, pairedClosed finds nothing to do for it. The
// listener is restarted only after the reload, when phones_ no longer holds the phone and its key
// drops out of the TLS setup.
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
    reports_.erase(phoneID);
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

// Null both for a phone that isn't connected and for an entry whose peer has been deleted, as the
// map holds QPointers.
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

LinkConnection* LinkServer::acceptPairing(int socket, const std::string& address)
{
    auto* link = new LinkConnection(socket, nullptr, this);
    link->setMaxBody(pairingMaxBody);
    // A phone turned away still gets a connection, so that it hears a refusal instead of a bare
    // close. It happens when pairing is off, when another pairing is running or when the address
    // is being refused; none of these adds a strike.
    if (!openToPair_ || session_ || refusedToPair(address)) {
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
        return link;
    }
    auto session = std::make_shared<PairingSession>();
    session->link = link;
    session->address = address;
    session->deadline.setSingleShot(true);
    // The session is held weakly: a strong pointer in a callback of its own timer would keep it
    // alive by itself. The comparison with session_ passes over a session that has already ended.
    connect(&session->deadline, &QTimer::timeout, this, [this, weak = std::weak_ptr(session)] {
        auto s = weak.lock();
        if (!s || s != session_)
            return;
        qCWarning(lcLink) << "A pairing went unanswered in time; it is dropped";
        endSession();
    });
    // A deadline from the accept, not an idle time: a peer that sends a step now and then
    // gains nothing.
    session->deadline.start(options_.beforePrompt);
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
        if (self && s && s == self->session_)
            self->endSession();
    };
    link->start();
    return link;
}

// session_ is emptied before the connection is cancelled, so the onClose that follows no longer
// finds this session there and doesn't end it twice.
void LinkServer::endSession(PairingEnd end)
{
    if (!session_)
        return;
    std::shared_ptr<PairingSession> session = std::move(session_);
    session_.reset();
    if (session->link)
        session->link->cancel();
    if (end == PairingEnd::unanswered)
        strike(session->address);
    if (prompt_)
        setPrompt(std::nullopt);
}

void LinkServer::strike(const std::string& address)
{
    const auto now = options_.now();
    // An address's quiet begins at its last strike or at the end of its refusal, whichever is
    // later, so its age alone doesn't get it forgotten while it is refused.
    const auto quietSince = [](const Strikes& s) { return std::max(s.last, s.refusedUntil.value_or(s.last)); };
    // An address quiet for a whole window is forgotten, its refusals with it, so the table
    // holds only recent ones; and when it is full the longest quiet goes first, so a refused
    // address is the last to go.
    std::erase_if(strikes_, [&](const auto& entry) { return now - quietSince(entry.second) >= options_.strikeWindow; });
    if (strikes_.size() >= options_.strikeAddresses && !strikes_.contains(address) && !strikes_.empty())
        strikes_.erase(std::min_element(strikes_.begin(), strikes_.end(), [&](const auto& a, const auto& b) {
            return quietSince(a.second) < quietSince(b.second);
        }));
    auto& strikes = strikes_[address];
    std::erase_if(strikes.at, [&](auto t) { return now - t >= options_.strikeWindow; });
    strikes.at.push_back(now);
    strikes.last = now;
    if (int(strikes.at.size()) >= options_.strikes) {
        // Each refusal twice the one before: a peer that comes back for more holds the pairing
        // for a few strikes' time and then stays away for longer and longer.
        auto length = options_.refusedFor;
        // For example, with refusedFor at 1 minute and longestRefusal at 5, an address that keeps
        // coming back is refused for 1, 2, 4 and then 5 minutes: the loop stops once the length
        // reaches the limit, which also keeps it from overflowing, and min cuts the 8 to 5.
        for (int i = 0; i < strikes.refusals && length < options_.longestRefusal; ++i)
            length *= 2;
        length = std::min(length, options_.longestRefusal);
        qCWarning(lcLink) << "Pairing from" << QString::fromStdString(address)
                          << "ended unanswered or declined too often; it is refused for"
                          << std::chrono::duration_cast<std::chrono::seconds>(length).count() << "s";
        ++strikes.refusals;
        // The count starts over, so after the refusal the address needs a full set of strikes to
        // be refused again; refusals stays, and makes that one longer.
        strikes.at.clear();
        strikes.refusedUntil = now + length;
    }
}

bool LinkServer::refusedToPair(const std::string& address)
{
    auto it = strikes_.find(address);
    return it != strikes_.end() && it->second.refusedUntil && options_.now() < *it->second.refusedUntil;
}

// Two steps in a fixed order. The offer carries a commitment to this side's nonce, and the nonce
// itself is revealed only after the phone's has arrived, so neither side can pick its own after
// seeing the other's and steer the code. Messages of other kinds are ignored.
void LinkServer::pairing(const LinkMessage& message, const std::shared_ptr<PairingSession>& session)
{
    if (session != session_)
        return;
    // A value of 256 bytes passes and one of 257 doesn't; a single value over the limit is enough.
    auto tooLong = [](const auto&... values) { return ((qsizetype(values.size()) > pairingMaxField) || ...); };
    if (auto* request = std::get_if<Link::PairRequest>(&message)) {
        if (tooLong(request->phoneID, request->model, request->publicKey)) {
            qCWarning(lcLink) << "A pairing request with values longer than a phone sends; the pairing is dropped";
            endSession();
            return;
        }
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
        const QByteArray computerKey = session->privateKey.publicKey();
        session->link->send(Link::PairOffer{computerID_, computerName_, computerKey,
                                            LinkPairing::commitment(computerKey, session->phoneKey, session->nonce)});
        return;
    }
    if (auto* phoneNonce = std::get_if<Link::PairNonce>(&message)) {
        // A nonce before the request is ignored: there is no phone key yet to derive anything
        // from.
        if (!session->offered)
            return;
        if (tooLong(phoneNonce->nonce)) {
            qCWarning(lcLink) << "A pairing nonce longer than a phone sends; the pairing is dropped";
            endSession();
            return;
        }
        if (session->revealed) {
            qCWarning(lcLink) << "A phone sent its pairing nonce twice on one connection; the pairing is dropped";
            endSession();
            return;
        }
        session->revealed = true;
        // The prompt has a deadline too: a phone that sent its nonce and went quiet doesn't keep
        // it up, nor the pairing from other phones.
        session->deadline.start(options_.promptWait);
        const QByteArray computerKey = session->privateKey.publicKey();
        const std::string code = LinkPairing::code(session->phoneKey, computerKey, phoneNonce->nonce, session->nonce);
        session->sharedKey = session->privateKey.sharedKey(session->phoneKey, phoneNonce->nonce, session->nonce,
                                                           session->phoneID, computerID_);
        session->link->send(Link::PairReveal{session->nonce});
        setPrompt(PairPrompt{QUuid::createUuid(), session->model, code});
    }
}

// Takes the session out of session_ before anything is sent, so neither the deadline nor the
// connection's close can end it as unanswered. An answer that comes after the session has ended
// just clears the prompt.
void LinkServer::answer(bool accept)
{
    setPrompt(std::nullopt);
    if (!session_)
        return;
    std::shared_ptr<PairingSession> session = std::move(session_);
    session_.reset();
    session->deadline.stop();
    QPointer<LinkConnection> link = session->link;
    if (accept && session->sharedKey) {
        // The key is stored before the phone hears yes and before the paired listener restarts,
        // since restartPairedListener looks it up.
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
    strike(session->address);
    if (link) {
        link->send(Link::PairDecision{false});
        link->cancelLater(500);
    }
}

// ---- Paired connections -----------------------------------------------------------------------

LinkConnection* LinkServer::acceptPaired(int socket, LinkGate::Clock::time_point accepted)
{
    auto* link = new LinkConnection(socket, pairedTls_, nullptr);
    auto* peer = new LinkPeer(link, options_.peer, this);
    // Holds the phone's ID once its hello is accepted and is empty until then; the timer, the
    // message handler and the close handler share it to tell a known phone from a stranger.
    auto slot = std::make_shared<std::string>();
    // The handshake and the hello are due within a deadline from the accept.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(accepted + options_.helloWait - LinkGate::Clock::now());
    // Time spent waiting at the gate counts: with a helloWait of 10 s and 3 s already gone, 7 s
    // are left. If the whole wait has gone by, max makes it 0 and the check runs at the next turn
    // of the event loop.
    QTimer::singleShot(std::max(std::chrono::milliseconds(0), left), peer, [peer, slot] {
        if (slot->empty() && !peer->closed() && peer->link()) {
            qCInfo(lcLink) << "A connection on the paired port didn't say hello in time; it is closed";
            peer->link()->cancel();
        }
    });
    QPointer<LinkServer> self(this);
    peer->serveFile = [self](const FileRef& ref) -> std::optional<std::filesystem::path> {
        if (!self || !ref.audioID)
            return std::nullopt;
        auto path = attempt(lcLink(), "Finding a song a phone asked for", [&] {
                        return LinkQueries::storePathForAudioID(*self->store_, *ref.audioID);
                    }).value_or(std::nullopt);
        if (!path)
            return std::nullopt;
        // A library path leading out of the music folder is refused like a song not found.
        return self->music_.file(*path);
    };
    peer->onMessage = [self, peer, slot](LinkMessage message) {
        if (self)
            self->pairedMessage(peer, slot, std::move(message));
    };
    peer->onClose = [self, peer, slot] {
        peer->deleteLater();
        if (self) {
            self->pairedClosed(peer, slot);
            self->giveMemoryBack();
        }
    };
    link->start();
    return link;
}

// A hello comes first; until one is accepted, slot is empty and other messages are dropped. After
// that, they are filed under the ID in slot, not under one they might carry themselves.
void LinkServer::pairedMessage(LinkPeer* peer, const std::shared_ptr<std::string>& slot, LinkMessage message)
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
        pairedGate_->settle(peer->link());
        // A phone has one connection: a new one takes the old one's place. If the old one's close
        // arrives after that, pairedClosed sees that the entry points elsewhere and leaves the
        // phone's waiting playlists and sync alone.
        if (auto it = connections_.find(hello->phoneID); it != connections_.end() && it->second && it->second != peer)
            it->second->link()->cancel();
        connections_[hello->phoneID] = peer;
        peer->send(Link::Welcome{computerID_, computerName_});
        seen(hello->phoneID);
        return;
    }
    if (slot->empty())
        return;
    const std::string phoneID = *slot;
    if (auto* report = std::get_if<Link::Report>(&message)) {
        seen(phoneID, std::make_shared<const PhoneReport>(std::move(report->report)));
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

// Cleans up after the phone's current connection only. A connection whose hello was never accepted
// has nothing to clean, and neither has one that was replaced or unpaired.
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
    // A finished sync keeps its outcome; a running one is ended as failed, as no more progress can
    // come over this connection.
    if (auto sync = syncs_.find(phoneID); sync != syncs_.end() && !sync->second.finished) {
        sync->second.finished = true;
        sync->second.failure = "The phone went away. Open Folvia on it and sync again; what landed stays.";
        emit syncsChanged();
    }
    if (onPhoneGone)
        onPhoneGone(phoneID);
    seen(phoneID);
}

// Without a report, records only that the phone was seen. A report goes into reports_ at once,
// before it is written to the store, so a reload already under way picks it up instead of showing
// the older one.
void LinkServer::seen(const std::string& phoneID, std::shared_ptr<const PhoneReport> report)
{
    const bool reported = report != nullptr;
    if (report)
        reports_[phoneID] = report;
    tasks::run(
        this,
        [store = store_, phoneID, report = std::move(report)] {
            attempt(lcLink(), "Recording a phone as seen", [&] { store->deviceSeen(phoneID, report.get()); });
        },
        [this, reported] {
            reloadPhones([this, reported] {
                if (reported)
                    giveMemoryBack();
            });
        });
}

// done gets the playlists, noAnswer or disconnected. One request per phone can wait: a second one
// ends the first as disconnected.
void LinkServer::requestPlaylists(const std::string& phoneID, std::function<void(PlaylistsResult)> done)
{
    LinkPeer* p = peer(phoneID);
    if (!p || p->closed()) {
        // Answered from the event loop, so done doesn't run before this method has returned.
        QTimer::singleShot(0, this, [done] { done(LinkTransferError::disconnected); });
        return;
    }
    finishPlaylists(phoneID, LinkTransferError::disconnected);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, phoneID] {
        qCWarning(lcLink) << "A phone didn't answer a playlists request in time";
        finishPlaylists(phoneID, LinkTransferError::noAnswer);
    });
    timer->start(options_.replyWait);
    // The timer lives in the entry, so removing the entry also stops the timeout.
    playlistReplies_[phoneID] = PlaylistsWait{std::move(done), std::move(timer)};
    p->send(Link::PlaylistsRequest{});
}

// The entry is erased before done is called, so done can ask for playlists again without its new
// entry being removed, and a late reply or timeout finds nothing and does nothing.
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
