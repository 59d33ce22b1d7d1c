/*
 * Plays the phone's end of the link out of a folder: phone.json holds its ID, model and keys,
 * songs.json and playlists.json its library, and songs/ the audio files. pair() earns a key from a
 * computer over a plain connection, and connectTo() needs that key for the TLS one. From then on
 * route() answers the computer's messages, and a sync plan runs one file at a time through
 * fetchNext() until endPlan() reports it. The work is driven by callbacks, and changes to keys,
 * songs and playlists are saved as they are made.
 */
#include "link/tools/PhoneStandIn.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/TagReader.h"
#include "link/LinkLog.h"
#include "link/LinkPairing.h"
#include "link/LinkTls.h"
#include "platform/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace folvia {

namespace {

// A file that is missing or isn't a JSON object reads as an empty object, so a new folder loads as
// a phone with no ID, keys or songs.
QJsonObject readJSON(const std::filesystem::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Written beside and renamed over, readable only by the user (the file may hold keys).
void writeJSON(const std::filesystem::path& file, const QJsonObject& o)
{
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    const std::filesystem::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Can't write " + file.string());
    // A short write counts as a failure, so a truncated file is never renamed over the good one.
    // The rename replaces the old file in one step: a reader finds either the old contents or the
    // new.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error("Can't write " + file.string());
}

}

PhoneStandIn::PhoneStandIn(std::filesystem::path folder, QObject* parent) : QObject(parent), folder_(std::move(folder))
{
    // Makes the phone's own folder too, which save() needs to exist.
    std::filesystem::create_directories(folder_ / "songs");
    load();
    // A new folder gets its ID once, and it is saved at once: the computer knows the phone by this
    // ID, so it must be the same at the next start.
    if (phoneID_.empty()) {
        phoneID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        save();
    }
}

PhoneStandIn::~PhoneStandIn() = default;

void PhoneStandIn::setIdentity(std::string phoneID, std::string model)
{
    phoneID_ = std::move(phoneID);
    model_ = std::move(model);
    save();
}

void PhoneStandIn::load()
{
    const QJsonObject phone = readJSON(folder_ / "phone.json");
    phoneID_ = phone["phoneID"].toString().toStdString();
    // Without a stored model the member's initial value stands.
    if (phone.contains("model"))
        model_ = phone["model"].toString().toStdString();
    const QJsonObject keys = phone["keys"].toObject();
    // Each entry maps a computer's ID to the key shared with it, in Base64.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        keys_[it.key().toStdString()] = QByteArray::fromBase64(it.value().toString().toLatin1());
    songs_.clear();
    for (const auto& v : readJSON(folder_ / "songs.json")["songs"].toArray()) {
        const QJsonObject o = v.toObject();
        Song s;
        s.file = o["file"].toString().toStdString();
        // An absent audioID must stay absent and not become an empty string: serveFile and
        // runPlan() both test whether there is one.
        s.song.audioID = o.contains("audioID") ? std::optional(o["audioID"].toString().toStdString()) : std::nullopt;
        s.song.md5 = o["md5"].toString().toStdString();
        s.song.size = o["size"].toInteger();
        s.song.title = o["title"].toString().toStdString();
        s.song.artist = o["artist"].toString().toStdString();
        s.song.album = o["album"].toString().toStdString();
        s.song.duration = o["duration"].toDouble();
        s.song.source = o["source"].toString().toStdString();
        if (o.contains("ext"))
            s.song.ext = o["ext"].toString().toStdString();
        songs_.push_back(std::move(s));
    }
    playlists_.clear();
    for (const auto& v : readJSON(folder_ / "playlists.json")["playlists"].toArray())
        playlists_.push_back(LinkJson::readPlaylist(v.toObject()));
}

// Writes the three files one after another. Each is replaced whole, but a failure throws with the
// files before it already replaced.
void PhoneStandIn::save() const
{
    QJsonObject keys;
    for (const auto& [mac, key] : keys_)
        keys[QString::fromStdString(mac)] = QString::fromLatin1(key.toBase64());
    writeJSON(folder_ / "phone.json",
              QJsonObject{{"phoneID", QString::fromStdString(phoneID_)}, {"model", QString::fromStdString(model_)}, {"keys", keys}});
    QJsonArray songs;
    for (const auto& s : songs_) {
        // The size is cast because int64_t is long on 64-bit Linux, which matches no QJsonValue
        // constructor exactly; the call would be ambiguous.
        QJsonObject o{{"file", QString::fromStdString(s.file)}, {"md5", QString::fromStdString(s.song.md5)}, {"size", qint64(s.song.size)}, {"title", QString::fromStdString(s.song.title)}, {"artist", QString::fromStdString(s.song.artist)}, {"album", QString::fromStdString(s.song.album)}, {"duration", s.song.duration}, {"source", QString::fromStdString(s.song.source)}};
        if (s.song.audioID)
            o["audioID"] = QString::fromStdString(*s.song.audioID);
        if (s.song.ext)
            o["ext"] = QString::fromStdString(*s.song.ext);
        songs.append(o);
    }
    writeJSON(folder_ / "songs.json", QJsonObject{{"songs", songs}});
    QJsonArray playlists;
    for (const auto& p : playlists_)
        playlists.append(LinkJson::write(p));
    writeJSON(folder_ / "playlists.json", QJsonObject{{"playlists", playlists}});
}

void PhoneStandIn::setPlaylists(std::vector<LinkPlaylist> playlists)
{
    playlists_ = std::move(playlists);
    save();
}

// Copies the file in under its MD5, so the same file added twice overwrites its copy and replaces
// its entry instead of making a second one.
void PhoneStandIn::addSong(const std::filesystem::path& file)
{
    const AudioIdentity identity = AudioID::identify(file);
    const AudioTags tags = TagReader::read(file, file.stem().string());
    std::string ext = file.extension().string();
    // extension() keeps the dot: ".mp3" becomes "mp3" here, and the dot is put back only when
    // there is an extension.
    if (!ext.empty())
        ext.erase(0, 1);
    Song s;
    s.file = identity.fileMD5 + (ext.empty() ? "" : "." + ext);
    // Copied before the list changes: if the copy throws, the list still names only what it did
    // before.
    std::filesystem::copy_file(file, folder_ / "songs" / s.file, std::filesystem::copy_options::overwrite_existing);
    s.song = PhoneReport::Song{identity.audioID, identity.fileMD5, int64_t(std::filesystem::file_size(file)),
                               tags.title, tags.artist, tags.album, tags.duration, "files", ext.empty() ? std::nullopt : std::optional(ext)};
    std::erase_if(songs_, [&](const Song& other) { return other.song.md5 == s.song.md5; });
    songs_.push_back(std::move(s));
    save();
}

// An empty ID asks whether the phone is paired with any computer at all.
bool PhoneStandIn::hasKey(const std::string& computerID) const
{
    return computerID.empty() ? !keys_.empty() : keys_.contains(computerID);
}

// ---- Pairing ------------------------------------------------------------------------------------

void PhoneStandIn::pair(const std::string& host, uint16_t port, std::function<void(std::string)> code,
                        std::function<void(bool, QString)> done)
{
    // What one pairing gathers, shared by the callbacks because they run after pair() has
    // returned. The steps are: our public key goes out, the offer brings the computer's key and
    // its commitment, our nonce goes out, the reveal brings the computer's nonce, and the decision
    // ends it.
    struct State {
        LinkPairing::KeyPair keys;
        QByteArray nonce = LinkPairing::nonce();
        std::string computerID;
        QByteArray computerKey;
        QByteArray commitment;
        std::optional<QByteArray> shared;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    // Lets only the first outcome through to done. Cancelling the link after a decision can still
    // bring onClose, which would otherwise report a failure after a success.
    auto finish = [state, done](bool accepted, QString why) {
        if (state->finished)
            return;
        state->finished = true;
        done(accepted, why);
    };
    int socket = -1;
    try {
        socket = LinkConnection::connectTo(host, port);
    } catch (const std::exception& e) {
        // Put off to the event loop, so that done doesn't run before pair() has returned.
        QTimer::singleShot(0, this, [finish, why = QString::fromStdString(e.what())] { finish(false, why); });
        return;
    }
    // No TLS here: there is no shared key yet, and the computer's pairing listener speaks plain
    // TCP.
    auto* link = new LinkConnection(socket, nullptr, this);
    // The callbacks go through this guard, which turns null once the link is deleted.
    QPointer<LinkConnection> guard(link);
    link->onReady = [this, guard, state] {
        if (guard)
            guard->send(Link::PairRequest{phoneID_, model_, state->keys.publicKey()});
    };
    link->onMessage = [this, guard, state, finish, code](const LinkMessage& m) {
        if (!guard)
            return;
        if (auto* offer = std::get_if<Link::PairOffer>(&m)) {
            state->computerID = offer->computerID;
            state->computerKey = offer->publicKey;
            state->commitment = offer->commitment;
            // Our nonce goes out only after the computer's commitment has come in, so the computer
            // can't choose its own nonce to suit ours.
            guard->send(Link::PairNonce{state->nonce});
        } else if (auto* reveal = std::get_if<Link::PairReveal>(&m)) {
            const QByteArray mine = state->keys.publicKey();
            // The commitment covers both public keys and the nonce. A mismatch means that one of
            // them isn't what the computer committed to, so the pairing ends before a code is
            // shown.
            if (LinkPairing::commitment(state->computerKey, mine, reveal->nonce) != state->commitment) {
                finish(false, QStringLiteral("The computer's nonce doesn't match its commitment."));
                guard->cancel();
                return;
            }
            // The key is only held here; it goes into keys_ when the computer accepts.
            state->shared = state->keys.sharedKey(state->computerKey, state->nonce, reveal->nonce, phoneID_, state->computerID);
            code(LinkPairing::code(mine, state->computerKey, state->nonce, reveal->nonce));
        } else if (auto* decision = std::get_if<Link::PairDecision>(&m)) {
            // An acceptance counts only once the reveal has passed its check, as there is no
            // shared key before that.
            if (decision->accepted && state->shared) {
                keys_[state->computerID] = *state->shared;
                save();
                finish(true, {});
            } else {
                finish(false, QStringLiteral("The computer didn't pair."));
            }
            guard->cancel();
        }
    };
    link->onClose = [guard, finish](std::optional<QString> why) {
        // Does nothing when the pairing already has its outcome. The link is deleted later and not
        // here, because this callback belongs to it.
        finish(false, why.value_or(QStringLiteral("The connection ended.")));
        if (guard)
            guard->deleteLater();
    };
    // Started last, once the callbacks are in place, so that no event is missed.
    link->start();
}

// ---- The paired connection -----------------------------------------------------------------------

void PhoneStandIn::connectTo(const std::string& host, uint16_t port, const std::string& computerID)
{
    disconnect();
    // A named computer gets its own key, and an empty ID takes the first key in the map's order.
    // For an unknown computer the key stays empty, which is reported below like a failed
    // connection.
    QByteArray key;
    if (!computerID.empty() && keys_.contains(computerID))
        key = keys_.at(computerID);
    else if (computerID.empty() && !keys_.empty())
        key = keys_.begin()->second;
    int socket = -1;
    try {
        if (key.isEmpty())
            throw std::runtime_error("This phone isn't paired with that computer.");
        socket = LinkConnection::connectTo(host, port);
    } catch (const std::exception& e) {
        // Runs after connectTo() has returned, and looks at closed only then, so a caller may
        // still set it after the call.
        QTimer::singleShot(0, this, [this, why = QString::fromStdString(e.what())] {
            if (closed)
                closed(why);
        });
        return;
    }
    auto* link = new LinkConnection(socket, LinkTls::client(phoneID_, key), nullptr);
    auto* peer = new LinkPeer(link, LinkPeer::Options{}, this);
    peer_ = peer;
    // A reference with an audioID is matched by that alone: if no song has it, nothing is served
    // even when the MD5 would match. The MD5 counts only when there is no audioID.
    peer->serveFile = [this](const FileRef& ref) -> std::optional<std::filesystem::path> {
        for (const auto& s : songs_)
            if ((ref.audioID && s.song.audioID == ref.audioID) || (!ref.audioID && ref.md5 && s.song.md5 == *ref.md5))
                return fileOf(s);
        return std::nullopt;
    };
    peer->onMessage = [this](const LinkMessage& m) { route(m); };
    peer->onClose = [this, peer] {
        peer->deleteLater();
        // A plan can't outlive its connection. It is dropped without a syncDone, and a fetch that
        // is answered afterwards finds no plan and stops.
        if (plan_)
            plan_.reset();
        if (closed)
            closed(QStringLiteral("The connection ended."));
    };
    // Hello must go first and soon: the computer closes a paired connection that hasn't said it in
    // time. The report waits for the Welcome.
    link->onReady = [this, peer] { peer->send(Link::Hello{phoneID_, 1}); };
    link->start();
}

void PhoneStandIn::disconnect()
{
    if (peer_ && !peer_->closed())
        peer_->link()->cancel();
}

// Says goodbye if connected, and closes the link with a delay so that the message can still go
// out. All keys are dropped, connected or not.
void PhoneStandIn::unpair()
{
    if (peer_ && !peer_->closed()) {
        peer_->send(Link::Goodbye{"unpaired"});
        peer_->link()->cancelLater(200);
    }
    keys_.clear();
    save();
}

PhoneReport PhoneStandIn::makeReport() const
{
    PhoneReport r;
    r.modelIdentifier = model_;
    r.systemVersion = "18.2";
    r.appVersion = "stand-in";
    r.capacityBytes = 64LL << 30;
    int64_t used = 0;
    for (const auto& s : songs_) {
        r.songs.push_back(s.song);
        used += s.song.size;
    }
    r.folviaBytes = {{"music", used}};
    // Takes the songs and a further 8 GiB off the capacity: with 1 GiB of songs, 64 - 1 - 8 leaves
    // 55 GiB. Beyond 56 GiB of songs the result would be negative, so it stops at 0.
    r.freeBytes = std::max<int64_t>(0, r.capacityBytes - used - (8LL << 30));
    r.date = std::chrono::system_clock::now();
    r.favorites = favorites;
    return r;
}

void PhoneStandIn::report()
{
    if (peer_)
        peer_->send(Link::Report{makeReport()});
}

void PhoneStandIn::route(const LinkMessage& m)
{
    // The observer sees each message before it is acted on.
    if (received)
        received(m);
    if (std::holds_alternative<Link::Welcome>(m)) {
        // The report is sent before welcomed runs, so whatever that callback sends comes after it.
        report();
        if (welcomed)
            welcomed();
    } else if (std::holds_alternative<Link::ReportRequest>(m)) {
        report();
    } else if (std::holds_alternative<Link::PlaylistsRequest>(m)) {
        peer_->send(Link::Playlists{playlists_});
    } else if (auto* goodbye = std::get_if<Link::Goodbye>(&m)) {
        // Only this reason ends the pairing; after any other goodbye the keys stay and the phone
        // can connect again.
        if (goodbye->reason == "unpaired") {
            keys_.clear();
            save();
        }
        if (saidGoodbye)
            saidGoodbye(QString::fromStdString(goodbye->reason));
    } else if (auto* plan = std::get_if<Link::SyncPlanMessage>(&m)) {
        runPlan(plan->plan);
    } else if (std::holds_alternative<Link::SyncCancel>(m)) {
        // Only sets a flag, which fetchNext() reads before it starts a file. The file on its way
        // is still finished and kept.
        if (plan_)
            plan_->cancelled = true;
    }
}

// ---- Sync plans -----------------------------------------------------------------------------------

void PhoneStandIn::runPlan(SyncPlan plan)
{
    // Brings the phone in line with the plan: removes songs first, then takes over the playlists,
    // then starts fetching what is to be added.
    const std::set<std::string> wanted(plan.songs.begin(), plan.songs.end());
    Plan running;
    // Songs the plan doesn't name go; songs it names that are here and the same file stay.
    std::vector<Song> kept;
    for (auto& s : songs_) {
        // A song without an audioID can't be named by a plan, so it goes too.
        if (s.song.audioID && wanted.contains(*s.song.audioID)) {
            kept.push_back(std::move(s));
        } else {
            // The error is dropped so that a file already gone doesn't stop the plan; the song
            // leaves the list either way.
            std::error_code ignored;
            std::filesystem::remove(fileOf(s), ignored);
            ++running.removed;
        }
    }
    songs_ = std::move(kept);
    // The removals are already done, so progress shows them complete from the first message: of 10
    // songs with 7 named, 3 of 3 are removed.
    running.toRemove = running.removed;
    running.plan = std::move(plan);
    playlists_ = running.plan.playlists;
    // A plan without favorites leaves the present ones as they are.
    if (running.plan.favorites)
        favorites = running.plan.favorites;
    plan_ = std::move(running);
    // Saved before the first fetch, so that songs.json no longer lists the removed files if the
    // sync breaks off.
    save();
    fetchNext();
}

// Starts the next file or ends the plan. The fetch's callback calls it again, so one file is under
// way at a time.
void PhoneStandIn::fetchNext()
{
    if (!plan_ || !peer_)
        return;
    Plan& p = *plan_;
    auto progress = [&](const std::string& current) {
        return LinkSyncProgress{p.plan.id, p.removed, p.toRemove, p.added, int64_t(p.plan.add.size()), current, std::nullopt};
    };
    // Checked before the end of the list, so a cancel during the last file still ends the plan as
    // stopped. endPlan() empties plan_, which p refers to, so p must not be used after it.
    if (p.cancelled) {
        endPlan("Stopped by the computer.");
        return;
    }
    // Files that failed don't stop the plan but make it end with a failure: with 2 of 5 lost, it
    // says "2 songs didn't arrive." and counts 3 added.
    if (p.next >= p.plan.add.size()) {
        endPlan(p.failed.empty() ? std::nullopt : std::optional(std::to_string(p.failed.size()) + " songs didn't arrive."));
        return;
    }
    // Copied, because the callback needs it after this call and the plan may be gone by then. The
    // index moves on before the fetch, so a failed file isn't tried again in this plan.
    const SyncPlan::File file = p.plan.add[p.next++];
    peer_->send(Link::SyncProgress{progress(file.title)});
    // Drops the leading dot: ".flac" gives "flac". The min() is for a path without an extension,
    // where substr(1) on an empty string would throw.
    const std::string ext = safeExtension(std::filesystem::path(file.path).extension().string().substr(
        std::min<size_t>(1, std::filesystem::path(file.path).extension().string().size())));
    const std::string name = file.audioID + "." + ext;
    // Fetched under a ".part" name and renamed once whole, so an unfinished file never stands
    // under a song's name.
    const std::filesystem::path destination = folder_ / "songs" / (name + ".part");
    peer_->fetch(FileRef{file.audioID, std::nullopt}, destination, std::nullopt, {}, [this, file, name, destination](LinkPeer::FetchResult result) {
        // The connection may have closed in the meantime and taken the plan with it.
        if (!plan_)
            return;
        if (auto* md5 = std::get_if<std::string>(&result)) {
            std::filesystem::rename(destination, folder_ / "songs" / name);
            // A song that is already here with this audioID is replaced, not listed twice.
            std::erase_if(songs_, [&](const Song& s) { return s.song.audioID == file.audioID; });
            songs_.push_back(Song{PhoneReport::Song{file.audioID, *md5, file.size, file.title, file.artist, "", 0, "sync",
                                                    std::filesystem::path(name).extension().string().substr(1)},
                                  name});
            ++plan_->added;
            // Saved after each song, so a sync that breaks off keeps what has arrived.
            save();
        } else {
            plan_->failed.push_back(file.title);
            if (std::holds_alternative<LinkTransferError>(result)
                && std::get<LinkTransferError>(result) == LinkTransferError::disconnected) {
                // With the phone disconnected the remaining files would fail as well, so the plan
                // is dropped here. Any other failure is noted and the next file is tried.
                plan_.reset();
                return;
            }
        }
        fetchNext();
    });
}

// Needs a running plan. It is moved out and cleared before the message and the callback, so
// syncDone already finds no plan under way. A failure left empty means that everything arrived.
void PhoneStandIn::endPlan(std::optional<std::string> failure)
{
    Plan p = std::move(*plan_);
    plan_.reset();
    LinkSyncProgress done{p.plan.id, p.removed, p.toRemove, p.added, int64_t(p.plan.add.size()), "", failure};
    if (peer_)
        peer_->send(Link::SyncDone{done});
    if (syncDone)
        syncDone(done);
}

}
