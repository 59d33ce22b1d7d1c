/*
 * Prepares a sync of one manifest to a phone, then follows the phone's progress. A Run passes
 * through bringInSalvage, fetchSong, importSalvage, bringInPlaylists and sendPlan, each step
 * starting the next from a callback, so the library has taken in what the phone holds before the
 * plan is computed. Callbacks check current() before going on, and steps look at cancelled, which
 * is how a stop takes effect. Once the plan is handed over, the Run is dropped and syncProgressed
 * matches reports by the plan ID kept in activePlans_.
 */
#include "sync/PhoneSync.h"

#include "audiofiles/AudioFile.h"
#include "import/Quarantine.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"

#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <system_error>

namespace folvia {

namespace {

using Store = std::shared_ptr<LibraryStore>;

// Grouped by the user's locale: 1234 reads "1,234" in US English.
std::string count(int64_t n) { return QLocale().toString(qlonglong(n)).toStdString(); }

std::string plural(int64_t n) { return n == 1 ? "" : "s"; }

std::string newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// The result points into the link's own list. Code that goes on later must copy the phone, as sync
// does, or look it up again, as sendPlan does.
const LinkServer::Phone* findPhone(const LinkServer& link, const std::string& phoneID)
{
    const auto& phones = link.phones();
    auto it = std::find_if(phones.begin(), phones.end(), [&](const LinkServer::Phone& p) { return p.id == phoneID; });
    return it == phones.end() ? nullptr : &*it;
}

// The songs of a list as the link compares them: audio IDs in order, entries without one left out.
std::vector<std::string> phoneSongList(const LinkPlaylist& playlist)
{
    std::vector<std::string> ids;
    for (const auto& entry : playlist.entries)
        if (entry.audioID)
            ids.push_back(linkAudioID(*entry.audioID));
    return ids;
}

// Hands the phone's playlists the library doesn't hold with the same songs to the import,
// as playlists of the phone. Errors skip a playlist and never stop the rest.
void importPhonePlaylists(LibraryStore& store, const std::vector<LinkPlaylist>& playlists,
                          const PlaylistMatcher& matcher)
{
    for (const auto& playlist : playlists) {
        // Both sides go through linkAudioID, so the lists compare in one form. Order counts: A, B
        // in the library and B, A on the phone are different lists, and the phone's is imported.
        const std::vector<std::string> songs = phoneSongList(playlist);
        bool same = false;
        // A failed lookup counts as not found, and the search then goes by name and songs.
        const auto byUUID = attempt(lcSync(), "Looking up a phone playlist by its uuid",
                                    [&] { return playlistID(store, playlist.uuid); })
                                .value_or(std::nullopt);
        if (byUUID) {
            std::vector<std::string> library;
            // If the entries can't be read, the library's list is empty, so a phone playlist with
            // songs counts as different and is imported.
            const auto entries = attempt(lcSync(), "Reading a playlist's entries",
                                         [&] { return playlistEntries(store, *byUUID); })
                                     .value_or(std::vector<PlaylistEntry>{});
            for (const auto& entry : entries)
                if (entry.track)
                    library.push_back(linkAudioID(entry.track->audioID));
            same = library == songs;
        } else {
            same = attempt(lcSync(), "Looking up a phone playlist by its name and songs",
                           [&] { return playlistID(store, playlist.name, songs); })
                       .value_or(std::nullopt)
                       .has_value();
        }
        if (same)
            continue;
        PlaylistImport import;
        import.origin = PlaylistOrigin::phone;
        import.key = "uuid:" + playlist.uuid;
        import.name = playlist.name;
        for (const auto& entry : playlist.entries)
            import.entries.push_back(
                PlaylistImport::Entry{entry.title, entry.artist, entry.duration, "", entry.md5, entry.audioID, std::nullopt});
        attempt(lcSync(), "Importing a phone's playlist", [&] { importPlaylist(store, import, matcher); });
    }
}

}

// None when the store has no record of a sync with this phone.
std::optional<LinkServer::LastSync> lastSyncRecord(LibraryStore& store, const std::string& phoneID)
{
    auto record = lastSync(store, phoneID);
    if (!record)
        return std::nullopt;
    return LinkServer::LastSync{record->manifest, record->date, record->songs};
}

// One preparation of a sync, from its start until its plan is sent or it fails.
struct PhoneSync::Run {
    // A copy taken when the sync starts. sendPlan looks the phone up again for its newest report.
    LinkServer::Phone phone;
    // Becomes null when the peer is destroyed, so it is tested before each use.
    QPointer<LinkPeer> peer;
    int64_t manifest = 0;
    std::string manifestName;
    // Keyed by the song's md5. A song missing here was never decided on, which is not the same as
    // ignore.
    Choices choices;
    // Set by stopSync and phoneGone. Nothing is interrupted: the run goes on to its next check and
    // fails there.
    bool cancelled = false;

    // The phone-only songs being brought in, with their choices.
    std::vector<std::pair<PhoneReport::Song, LinkServer::Salvage>> chosen;
    // Index in chosen of the song being fetched; it moves on when the answer arrives, whether or
    // not the song did.
    size_t next = 0;
    // This run's own temporary folder. Empty means there is nothing for endSalvage to remove.
    std::filesystem::path incoming;
    std::filesystem::path quarantine;
    // Titles of songs that didn't arrive, for the note shown when the sync is done.
    std::vector<std::string> failed;
    std::vector<LinkServer::SalvagedSong> toImport;
    // Songs moved into the quarantine and recorded: the only phone-only songs the plan may
    // remove besides the ones the user let go.
    std::set<std::string> setAside;
};

PhoneSync::PhoneSync(LinkServer* link, QObject* parent) : QObject(parent), link_(link)
{
    if (!link_)
        return;
    // The link may call these handlers at a later time, so they hold a guarded pointer and do
    // nothing once this object is gone.
    QPointer<PhoneSync> self(this);
    link_->onSyncProgress = [self](const std::string& phoneID, const LinkSyncProgress& progress, bool done) {
        if (self)
            self->syncProgressed(phoneID, progress, done);
    };
    link_->onPhoneGone = [self](const std::string& phoneID) {
        if (self)
            self->phoneGone(phoneID);
    };
}

PhoneSync::~PhoneSync()
{
    if (link_) {
        link_->onSyncProgress = nullptr;
        link_->onPhoneGone = nullptr;
    }
}

// ---- Preview ----------------------------------------------------------------------------------------

void PhoneSync::preview(const std::string& phoneID, int64_t manifest, std::function<void(std::optional<SyncPreview>)> done)
{
    const LinkServer::Phone* phone = link_ ? findPhone(*link_, phoneID) : nullptr;
    if (!phone || !phone->report || !link_->store()) {
        // Queued, so done doesn't run inside the caller's own call to preview.
        QMetaObject::invokeMethod(
            this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // The work takes the store and the report by value, because phone points into the link's list,
    // which can change before the work is done.
    tasks::run(
        this,
        [store = link_->store(), manifest, report = phone->report] {
            return attempt(lcSync(), "Previewing a sync", [&] { return previewSync(*store, manifest, *report); });
        },
        [done](std::optional<SyncPreview> preview) { done(std::move(preview)); });
}

// ---- Starting, stopping, dismissing -------------------------------------------------------------

void PhoneSync::sync(const std::string& phoneID, int64_t manifest, const std::string& manifestName, Choices choices)
{
    if (!link_)
        return;
    LinkPeer* peer = link_->peer(phoneID);
    const LinkServer::Phone* phone = findPhone(*link_, phoneID);
    // A phone has at most one run. A second request is dropped while the first is still preparing,
    // even one that was stopped but hasn't reached its next check.
    if (!peer || peer->closed() || runs_.contains(phoneID) || !phone)
        return;
    LinkServer::SyncStatus status;
    status.manifest = manifestName;
    status.stage = "Starting…";
    link_->setSync(phoneID, status);

    // Counts the songs the user chose to import or quarantine. Songs without a choice aren't known
    // to be phone-only until the preview below, so they aren't in this number.
    int64_t sending = 0;
    if (phone->report)
        for (const auto& song : phone->report->songs)
            if (auto it = choices.find(song.md5); it != choices.end() && it->second != LinkServer::Salvage::ignore)
                ++sending;
    peer->send(Link::SyncStarting{link_->computerName(), manifestName, sending});

    auto run = std::make_shared<Run>();
    run->phone = *phone;
    run->peer = peer;
    run->manifest = manifest;
    run->manifestName = manifestName;
    run->choices = std::move(choices);
    runs_[phoneID] = run;

    // The phone-only songs as the library sees them now: one of them the user made no choice
    // for is brought in as if "Import" had been chosen.
    if (!run->phone.report || !link_->store()) {
        // Without a report or store there is nothing to preview, so the list of phone-only songs
        // is empty. The call is queued to keep this step asynchronous like the usual path.
        QMetaObject::invokeMethod(
            this, [this, run] { bringInSalvage(run, {}); }, Qt::QueuedConnection);
        return;
    }
    // A failed preview gives an empty list: only songs with an explicit choice are then brought
    // in, and sendPlan still keeps the undecided ones on the phone.
    tasks::run(
        this,
        [store = link_->store(), manifest, report = run->phone.report] {
            return attempt(lcSync(), "Previewing a sync before bringing songs in",
                           [&] { return previewSync(*store, manifest, *report).salvage; })
                .value_or(std::vector<PhoneReport::Song>{});
        },
        [this, run](std::vector<PhoneReport::Song> salvage) { bringInSalvage(run, std::move(salvage)); });
}

void PhoneSync::stopSync(const std::string& phoneID)
{
    // The run stays in runs_ until a step sees the flag. The cancel message below is sent even
    // without a run, as the phone may already be working through a plan.
    if (auto it = runs_.find(phoneID); it != runs_.end())
        it->second->cancelled = true;
    if (!link_)
        return;
    link_->send(phoneID, Link::SyncCancel{});
    updateStatus(phoneID, [](LinkServer::SyncStatus& status) {
        status.finished = true;
        status.failure = "Stopped. What landed stays; syncing again picks up the rest.";
    });
}

void PhoneSync::dismissSync(const std::string& phoneID)
{
    if (link_)
        link_->dismissSync(phoneID);
}

void PhoneSync::phoneGone(const std::string& phoneID)
{
    // The link has marked the sync as gone; the preparation ends at its next step.
    if (auto it = runs_.find(phoneID); it != runs_.end())
        it->second->cancelled = true;
}

// Compares the run itself, not just the phone's ID, so a late callback of an ended run can't act
// on a newer run for the same phone.
bool PhoneSync::current(const RunPtr& run) const
{
    auto it = runs_.find(run->phone.id);
    return link_ && it != runs_.end() && it->second == run;
}

// Works on a copy and hands it back through setSync. When the link holds no status for the phone
// nothing happens, so late progress can't create one.
void PhoneSync::updateStatus(const std::string& phoneID, const std::function<void(LinkServer::SyncStatus&)>& change)
{
    if (!link_)
        return;
    auto it = link_->syncs().find(phoneID);
    if (it == link_->syncs().end())
        return;
    LinkServer::SyncStatus status = it->second;
    change(status);
    link_->setSync(phoneID, std::move(status));
}

// Ends the run with a message, at most once: finishRun takes it out of runs_, so a second call
// stops at the check. Steps that may have files in the incoming folder call endSalvage first.
void PhoneSync::fail(const RunPtr& run, const QString& why)
{
    if (!current(run))
        return;
    link_->send(run->phone.id, Link::SyncCancel{});
    updateStatus(run->phone.id, [&](LinkServer::SyncStatus& status) {
        status.finished = true;
        status.failure = why.toStdString();
    });
    finishRun(run);
}

void PhoneSync::finishRun(const RunPtr& run)
{
    // Erasing drops only the map's reference; the caller's pointer still keeps the run alive.
    if (current(run))
        runs_.erase(run->phone.id);
}

// ---- Phone-only songs brought in ------------------------------------------------------------------

std::string PhoneSync::salvageNote(const std::vector<std::string>& failedTitles)
{
    const int64_t n = int64_t(failedTitles.size());
    std::string note = std::to_string(n) + " song" + plural(n) + " couldn't be brought in from the phone: ";
    // Names the first three only. Five failures read "5 songs couldn't be brought in from the
    // phone: A, B, C", so the count can exceed the names.
    for (size_t i = 0; i < failedTitles.size() && i < 3; ++i)
        note += (i ? ", " : "") + failedTitles[i];
    return note;
}

// Finds a free name by counting from 2: if "X - Y.mp3" exists, "X - Y 2.mp3" is tried, then "X - Y
// 3.mp3". setAside moves the file with a rename, which would replace an existing file of that
// name.
std::string PhoneSync::quarantineName(const std::filesystem::path& folder, const PhoneReport::Song& song,
                                      const std::string& ext)
{
    const std::string base = MusicStore::component(song.artist + " - " + song.title, "Song");
    std::string name = base + "." + ext;
    for (int n = 2; std::filesystem::exists(folder / name); ++n)
        name = base + " " + std::to_string(n) + "." + ext;
    return name;
}

void PhoneSync::bringInSalvage(const RunPtr& run, std::vector<PhoneReport::Song> startSalvage)
{
    if (!current(run))
        return;
    // A set of md5s from the fresh preview, needed only for songs without a choice. An explicit
    // import or quarantine is followed whether or not the song is in it.
    std::set<std::string> phoneOnly;
    for (const auto& song : startSalvage)
        phoneOnly.insert(song.md5);
    if (run->phone.report)
        for (const auto& song : run->phone.report->songs) {
            // Three cases: a choice other than ignore is taken as it is, ignore skips the song,
            // and no choice means import if the song is phone-only.
            auto choice = run->choices.find(song.md5);
            if (choice != run->choices.end() && choice->second != LinkServer::Salvage::ignore)
                run->chosen.emplace_back(song, choice->second);
            else if (choice == run->choices.end() && phoneOnly.contains(song.md5))
                run->chosen.emplace_back(song, LinkServer::Salvage::importIt);
        }
    if (run->chosen.empty()) {
        bringInPlaylists(run);
        return;
    }
    const MusicStore& music = link_->music();
    // A new folder for each run, so files named by index, such as "0.mp3", can't meet those of
    // another run.
    run->incoming = music.root / ".Incoming" / newUUID();
    run->quarantine = Quarantine::folder(music);
    std::error_code error;
    std::filesystem::create_directories(run->incoming, error);
    if (!error)
        std::filesystem::create_directories(run->quarantine, error);
    if (error) {
        qCWarning(lcSync) << "Couldn't make the folders for songs from a phone:" << error.message().c_str();
        run->incoming.clear();
        fail(run, QString::fromStdString(error.message()));
        return;
    }
    fetchSong(run);
}

// Fetches one song, then is called again from the answer, so songs come in one at a time in the
// order of chosen. When none are left it passes on to importSalvage.
void PhoneSync::fetchSong(const RunPtr& run)
{
    if (!current(run))
        return;
    if (run->cancelled) {
        endSalvage(run);
        fail(run, QStringLiteral("Stopped."));
        return;
    }
    if (run->next >= run->chosen.size()) {
        importSalvage(run);
        return;
    }
    const size_t index = run->next;
    const PhoneReport::Song& song = run->chosen[index].first;
    updateStatus(run->phone.id, [&, total = int64_t(run->chosen.size())](LinkServer::SyncStatus& status) {
        status.stage = "Bringing in “" + song.title + "” from the phone";
        status.done = int64_t(index);
        status.total = total;
    });
    if (!run->peer || run->peer->closed()) {
        endSalvage(run);
        fail(run, describe(LinkTransferError::disconnected));
        return;
    }
    const std::string ext = safeExtension(song.ext);
    // Named by index, not title, so two songs with the same title can't share a file.
    const std::filesystem::path file = run->incoming / (std::to_string(index) + "." + ext);
    QPointer<PhoneSync> self(this);
    // The phone's report gave the song's size: a file of another size is not the song chosen.
    run->peer->fetch(FileRef{song.audioID, song.md5}, file, song.size, {}, [self, run, file, ext](LinkPeer::FetchResult result) {
        if (!self || !self->current(run))
            return;
        // Copied, and next advanced, before the outcome is looked at: each path below that calls
        // fetchSong again must find the following song.
        const PhoneReport::Song song = run->chosen[run->next].first;
        const LinkServer::Salvage what = run->chosen[run->next].second;
        ++run->next;
        if (auto* error = std::get_if<LinkTransferError>(&result)) {
            // A lost connection ends the run, since the remaining songs couldn't come either.
            // Other errors cost only this song: its title goes into the note, and the sync goes
            // on.
            if (*error == LinkTransferError::disconnected) {
                self->endSalvage(run);
                self->fail(run, describe(*error));
                return;
            }
            qCWarning(lcSync) << "A song didn't come in from the phone:" << describe(*error);
            run->failed.push_back(song.title);
            self->fetchSong(run);
            return;
        }
        if (auto* error = std::get_if<QString>(&result)) {
            qCWarning(lcSync) << "A song from the phone couldn't be kept:" << *error;
            run->failed.push_back(song.title);
            self->fetchSong(run);
            return;
        }
        std::filesystem::path path = file;
        std::string extension = ext;
        // Corrects an extension that doesn't fit the file. If the rename fails, the song goes on
        // under the name it has.
        if (auto right = AudioFile::misnamed(path); right && *right != ext) {
            const std::filesystem::path renamed = path.parent_path() / (path.stem().string() + "." + *right);
            std::error_code error;
            std::filesystem::rename(path, renamed, error);
            if (error) {
                qCWarning(lcSync) << "Couldn't give a song from the phone its right extension:" << error.message().c_str();
            } else {
                path = renamed;
                extension = *right;
            }
        }
        // setAside calls fetchSong itself once the song is recorded, so this path must not.
        if (what == LinkServer::Salvage::quarantine) {
            self->setAside(run, song, path, extension);
            return;
        }
        run->toImport.emplace_back(path, song);
        self->fetchSong(run);
    });
}

// Moves the file first and records it second. A failure in either ends the whole sync, unlike a
// failed fetch, which only skips the song.
void PhoneSync::setAside(const RunPtr& run, const PhoneReport::Song& song, std::filesystem::path file, std::string ext)
{
    const std::string name = quarantineName(run->quarantine, song, ext);
    std::error_code error;
    std::filesystem::rename(file, run->quarantine / name, error);
    if (error) {
        qCWarning(lcSync) << "Couldn't move a song from the phone into the quarantine:" << error.message().c_str();
        endSalvage(run);
        fail(run, QString::fromStdString(error.message()));
        return;
    }
    tasks::run(
        this,
        [store = link_->store(), name, song, phoneName = run->phone.shownName()]() -> std::optional<QString> {
            // The exception is caught here because its reason has to reach the status; no value
            // means success.
            try {
                addQuarantined(*store, name, song, phoneName);
                return std::nullopt;
            } catch (const std::exception&) {
                logFailure(lcSync(), "Couldn't record a song set aside from the phone");
                return reasonOf();
            }
        },
        [this, run, md5 = song.md5](std::optional<QString> failure) {
            if (!current(run))
                return;
            if (failure) {
                endSalvage(run);
                fail(run, *failure);
                return;
            }
            // Entered only after both the move and the record succeeded, because sendPlan leaves
            // these songs out of the list to keep.
            run->setAside.insert(md5);
            fetchSong(run);
        });
}

void PhoneSync::importSalvage(const RunPtr& run)
{
    // Also the way on when all the chosen songs went into the quarantine or failed to arrive.
    if (run->toImport.empty() || !link_->importSalvaged) {
        endSalvage(run);
        bringInPlaylists(run);
        return;
    }
    const int64_t n = int64_t(run->toImport.size());
    updateStatus(run->phone.id, [&](LinkServer::SyncStatus& status) {
        status.stage = "Adding " + count(n) + " song" + plural(n) + " from the phone to the library";
        status.done = 0;
        status.total = n;
    });
    QPointer<PhoneSync> self(this);
    const std::string phoneID = run->phone.id;
    link_->importSalvaged(
        run->toImport, run->phone.shownName(),
        [self, phoneID](int64_t done, int64_t total) {
            if (self)
                self->updateStatus(phoneID, [&](LinkServer::SyncStatus& status) {
                    status.stage = "Adding songs from the phone to the library";
                    status.done = done;
                    status.total = total;
                });
        },
        // Answered on every path, so the sync never waits for ever; songs that couldn't be
        // taken in end the sync before any plan could take them off the phone.
        tasks::Completion(this, [this, run](std::optional<QString> failure) {
            // Comes before the check on the run, so the temporary folder is removed even if the
            // run has ended. It can't come earlier, as the import is given paths inside that
            // folder.
            endSalvage(run);
            if (!current(run))
                return;
            if (failure) {
                fail(run, QStringLiteral("The songs from the phone couldn't be added to the library: ") + *failure);
                return;
            }
            bringInPlaylists(run);
        }));
}

// Saves the note about failed songs and deletes the temporary folder. Clearing the path makes a
// second call leave the disk alone; an error while deleting is ignored.
void PhoneSync::endSalvage(const RunPtr& run)
{
    // Kept by phone rather than in the run, because the run is gone when syncProgressed shows the
    // note.
    if (!run->failed.empty())
        lastSalvageNote_[run->phone.id] = salvageNote(run->failed);
    if (!run->incoming.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(run->incoming, ignored);
        run->incoming.clear();
    }
}

// ---- The phone's playlists, favourites and the plan -------------------------------------------------

void PhoneSync::bringInPlaylists(const RunPtr& run)
{
    if (!current(run))
        return;
    if (run->cancelled) {
        fail(run, QStringLiteral("Stopped."));
        return;
    }
    updateStatus(run->phone.id, [](LinkServer::SyncStatus& status) {
        status.stage = "Bringing in the phone's playlists";
        status.done = 0;
        status.total = 0;
    });
    QPointer<PhoneSync> self(this);
    link_->requestPlaylists(run->phone.id, [self, run](LinkServer::PlaylistsResult result) {
        if (!self || !self->current(run))
            return;
        if (auto* error = std::get_if<LinkTransferError>(&result)) {
            self->fail(run, describe(*error));
            return;
        }
        // The root is put into composed form: an e followed by U+0301 reaches the matcher as a
        // single é.
        PlaylistMatcher matcher;
        matcher.storeRoot =
            QString::fromStdString(self->link_->music().root.string()).normalized(QString::NormalizationForm_C).toStdString();
        tasks::run(
            self.data(),
            [store = self->link_->store(), playlists = std::get<std::vector<LinkPlaylist>>(std::move(result)),
             matcher] { importPhonePlaylists(*store, playlists, matcher); },
            [self, run] {
                if (!self || !self->current(run))
                    return;
                if (self->link_->libraryChanged)
                    self->link_->libraryChanged();
                // Only now, with the phone's playlists in the store, is the plan prepared, so its
                // preview reads the library including them.
                self->sendPlan(run);
            });
    });
}

// Turns a preview into the message for the phone. songs lists what belongs on the phone, while add
// lists only the files to send, so the IDs in keep appear in songs alone. They must already be in
// linkAudioID form, as they are added unchanged.
SyncPlan PhoneSync::makePlan(const SyncPreview& preview, const std::string& computerName, const std::string& manifestName,
                             std::optional<std::vector<LinkFavorite>> favorites, const std::vector<std::string>& keep)
{
    SyncPlan plan;
    plan.id = newUUID();
    plan.computerName = computerName;
    plan.manifestName = manifestName;
    for (const auto& track : preview.manifest.tracks)
        plan.songs.push_back(linkAudioID(track.audioID));
    for (const auto& audioID : keep)
        plan.songs.push_back(audioID);
    auto file = [](const Track& track) {
        return SyncPlan::File{linkAudioID(track.audioID), track.size, track.storePath, track.title,
                              track.artist.empty() ? track.groupArtist : track.artist};
    };
    for (const auto& track : preview.add)
        plan.add.push_back(file(track));
    // Updated files share the list with new ones: 12 new and 3 updated songs give 15 files in the
    // progress total.
    for (const auto& track : preview.update)
        plan.add.push_back(file(track));
    plan.playlists = preview.manifest.playlists;
    std::vector<SyncPlan::Names> names;
    for (const auto& track : preview.manifest.tracks) {
        std::string albumArtist;
        // The track's own album artist wins. Otherwise groupArtist is used, but only if it differs
        // from a non-empty artist: artist "A feat. B" with group "A" gives "A", while "A" with "A"
        // leaves it empty.
        if (!track.albumArtist.empty())
            albumArtist = track.albumArtist;
        else if (!track.artist.empty() && track.groupArtist != track.artist)
            albumArtist = track.groupArtist;
        auto number = [](std::optional<int> n) { return n ? std::optional<int64_t>(*n) : std::nullopt; };
        names.push_back(SyncPlan::Names{linkAudioID(track.audioID), track.title, track.artist, albumArtist, track.album,
                                        track.genre, number(track.trackNumber), number(track.discNumber),
                                        number(track.year)});
    }
    plan.names = std::move(names);
    plan.favorites = std::move(favorites);
    return plan;
}

void PhoneSync::sendPlan(const RunPtr& run)
{
    if (run->cancelled) {
        fail(run, QStringLiteral("Stopped."));
        return;
    }
    // Looked up again because the report may have changed since the run took its copy; without one
    // there is nothing to compare the library with.
    const LinkServer::Phone* phone = findPhone(*link_, run->phone.id);
    if (!phone || !phone->report) {
        fail(run, describe(LinkTransferError::disconnected));
        return;
    }
    // Each part can fail alone. Only a missing preview ends the sync; without favorites the plan
    // goes out with none set.
    struct Prepared {
        int favoriteChanges = 0;
        std::optional<std::vector<LinkFavorite>> favorites;
        std::optional<SyncPreview> preview;
    };
    tasks::run(
        this,
        [store = link_->store(), report = phone->report, manifest = run->manifest] {
            Prepared prepared;
            // Merged before the log is read below, so the favourites sent back already include the
            // phone's changes.
            if (report->favorites)
                prepared.favoriteChanges =
                    attempt(lcSync(), "Merging a phone's favourites", [&] {
                        return store->mergeFavorites(*report->favorites, std::chrono::system_clock::now());
                    }).value_or(0);
            prepared.favorites =
                attempt(lcSync(), "Reading the favourite log for a sync", [&] { return store->favoriteLog(); });
            // Computed anew, as the songs and playlists just brought in have changed the library
            // since the first preview.
            prepared.preview = attempt(lcSync(), "Previewing a sync", [&] { return previewSync(*store, manifest, *report); });
            return prepared;
        },
        [this, run](Prepared prepared) {
            if (!current(run))
                return;
            // Told before the check for a stop, because the merge is already in the store even if
            // the sync goes no further.
            if (prepared.favoriteChanges > 0 && link_->favoritesChanged)
                link_->favoritesChanged();
            if (run->cancelled) {
                fail(run, QStringLiteral("Stopped."));
                return;
            }
            if (!prepared.preview) {
                fail(run, describe(LinkTransferError::disconnected));
                return;
            }
            // A phone-only song leaves the phone only when it reached the quarantine, was taken
            // into the library (it is then no longer phone-only) or the user let it go; one that
            // failed to arrive, or that no one was asked about, stays.
            std::vector<std::string> keep;
            // Of four phone-only songs with audio IDs, one ignored, one quarantined, one that
            // failed to arrive and one never asked about, the last two are kept.
            for (const auto& song : prepared.preview->salvage) {
                auto choice = run->choices.find(song.md5);
                const bool letGo = choice != run->choices.end() && choice->second == LinkServer::Salvage::ignore;
                if (!letGo && !run->setAside.contains(song.md5) && song.audioID)
                    keep.push_back(linkAudioID(*song.audioID));
            }
            SyncPlan plan = makePlan(*prepared.preview, link_->computerName(), run->manifestName,
                                     std::move(prepared.favorites), keep);
            // Set before the plan is sent, since syncProgressed drops progress whose plan ID isn't
            // the one stored here.
            activePlans_[run->phone.id] = plan.id;
            // Both counts are taken before the plan is moved into the message. songs is the
            // manifest's size without the kept songs, and is the number recorded when the sync
            // succeeds.
            const int64_t files = int64_t(plan.add.size());
            const int64_t songs = int64_t(prepared.preview->manifest.tracks.size());
            updateStatus(run->phone.id, [&](LinkServer::SyncStatus& status) {
                status.stage = "Sending the plan to the phone";
                status.done = 0;
                status.total = files;
                status.songs = songs;
            });
            if (run->peer && !run->peer->closed())
                run->peer->send(Link::SyncPlanMessage{std::move(plan)});
            finishRun(run);
        });
}

// ---- Following the phone ----------------------------------------------------------------------------

LinkServer::SyncStatus PhoneSync::progressed(LinkServer::SyncStatus status, const LinkSyncProgress& progress, bool done,
                                             const std::optional<std::string>& note)
{
    // Removal is shown only while nothing has been added and songs remain to be removed. With 5 to
    // remove and 2 gone it reads 2 of 5; at 5 of 5, or after the first added song, it switches to
    // copying. An unknown removal count shows copying from the start.
    if (!progress.toRemove || progress.added != 0 || progress.removed >= *progress.toRemove) {
        status.done = progress.added;
        status.total = progress.toAdd;
        status.stage = progress.current.empty() ? "Copying songs to the phone" : "Copying to the phone: " + progress.current;
    } else {
        status.done = progress.removed;
        status.total = *progress.toRemove;
        status.stage = "Removing songs not in “" + status.manifest + "” from the phone";
    }
    // The final report replaces the stage set above. The note about songs that failed to arrive is
    // added only on success, after the counts.
    if (done) {
        status.finished = true;
        status.failure = progress.failure;
        if (progress.failure) {
            status.stage = "Stopped";
        } else {
            status.stage = "Done: " + count(progress.added) + " added, " + count(progress.removed) + " removed";
            if (note)
                status.stage += ". " + *note;
        }
    }
    return status;
}

// Takes progress for the plan last sent to this phone and ignores the rest. The closing report
// removes the plan ID, so a repeated one has no effect.
void PhoneSync::syncProgressed(const std::string& phoneID, const LinkSyncProgress& progress, bool done)
{
    auto active = activePlans_.find(phoneID);
    if (!link_ || active == activePlans_.end() || active->second != progress.planID)
        return;
    std::optional<std::string> note;
    if (auto it = lastSalvageNote_.find(phoneID); it != lastSalvageNote_.end())
        note = it->second;
    updateStatus(phoneID, [&](LinkServer::SyncStatus& status) { status = progressed(status, progress, done, note); });
    if (!done)
        return;
    activePlans_.erase(phoneID);
    lastSalvageNote_.erase(phoneID);
    // A failed sync isn't recorded, so the phone's last sync stays the earlier successful one.
    if (progress.failure)
        return;
    // The manifest name and song count come from the status set by sync and sendPlan, so without a
    // status there is nothing to record.
    auto status = link_->syncs().find(phoneID);
    if (status == link_->syncs().end())
        return;
    // The link may be destroyed before the work returns, so the answer holds a guarded pointer to
    // it.
    QPointer<LinkServer> link(link_);
    tasks::run(
        this,
        [store = link_->store(), phoneID, manifest = status->second.manifest, songs = status->second.songs] {
            attempt(lcSync(), "Recording a sync", [&] { recordSync(*store, phoneID, manifest, int(songs)); });
        },
        [link, phoneID] {
            if (!link)
                return;
            // The phone's contents have changed, so a new report is asked for, which later
            // previews will compare against.
            link->send(phoneID, Link::ReportRequest{});
            link->reloadPhones();
        });
}

}
