/*
 * Starts the phone link, wires its callbacks to the import, playlist and favorites code, and edits
 * the manifests that say what is synced. Actions that change stored data follow one path: they ask
 * the library whether it accepts changes, hand the store work to tasks::run, and finish in a
 * completion that tells the views. Unsaved manifest rules live in a map of drafts keyed by
 * manifest id; the background work gets copies and never touches that map. startLink() has to run
 * before phoneSync() can give anything but null.
 */
#include "app/phones/PhonesController.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/Observed.h"
#include "app/browse/BrowseController.h"
#include "app/import/ImportController.h"
#include "app/playlists/PlaylistsController.h"
#include "link/LinkServer.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "sync/PhoneSync.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"

#include <QLocale>
#include <QPointer>
#include <QUuid>

namespace folvia {

PhonesController::PhonesController(LibraryController& library, NoticeBoard& notices, BrowseController& browse, ImportController& importer,
                                   PlaylistsController& playlists)
    : library_(library), notices_(notices), browse_(browse), importer_(importer), playlists_(playlists) {}

void PhonesController::startLink()
{
    const auto& store = library_.store();
    if (!store || link_)
        return;
    // This computer's link ID, made once: phones know the computer by it.
    std::string computerID =
        attempt(lcApp(), "Reading this computer's phone-link ID", [&] { return store->meta("linkMacID"); })
            .value_or(std::nullopt)
            .value_or("");
    if (computerID.empty()) {
        // Without braces the ID is 36 characters, hex digits in groups joined by hyphens, and the
        // letters are made capitals before it is stored.
        computerID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        attempt(lcApp(), "Keeping this computer's phone-link ID", [&] { store->setMeta("linkMacID", computerID); });
    }
    LinkServer::Options options;
    // FOLVIA_LINK_ADDRESS keeps the listeners on one address (loopback for a try by hand or a
    // test) and advertises nothing.
    const QString address = qEnvironmentVariable("FOLVIA_LINK_ADDRESS");
    if (!address.isEmpty()) {
        options.address = QHostAddress(address);
        options.advertise = false;
    }
    options.lastSyncOf = lastSyncRecord;
    link_ = new LinkServer(store, library_.music(), LinkSecrets::standard(library_.folders().support / "Phone Keys.json"), computerID,
                           std::move(options), this);
    // The link keeps the callbacks below and may call them later, so they hold a QPointer, which
    // turns null when the controller is destroyed, and test it before use.
    QPointer<PhonesController> self(this);
    // Without the controller the songs can't come in: `done`, let go unanswered, says so.
    link_->importSalvaged = [self](std::vector<LinkServer::SalvagedSong> items, std::string phoneName,
                                   std::function<void(int64_t, int64_t)> progress, tasks::Completion done) {
        if (self)
            self->importer_.importFromPhone(std::move(items), QString::fromStdString(phoneName), std::move(progress),
                                            std::move(done));
    };
    link_->libraryChanged = [self] {
        if (!self)
            return;
        // The store and the matcher are taken here, before the task starts, so the background work
        // needs nothing from the controller. The playlists are reloaded after the matching, so
        // that they show the healed entries.
        tasks::run(
            self.data(),
            [store = self->library_.store(), matcher = self->library_.matcher()] {
                attempt(lcApp(), "Matching playlist entries after a phone's playlists came in",
                        [&] { healPlaylists(*store, matcher); });
            },
            [self] {
                if (self)
                    self->playlists_.reloadPlaylists();
            });
    };
    link_->favoritesChanged = [self] {
        if (self)
            self->library_.loadFavorites();
    };
    // Announced only after link_ is set and its callbacks are in place, so a slot that calls
    // link() gets a link that is ready to answer phones.
    emit linkChanged();
    // The listeners are updated from the callback because that has to wait until the phones have
    // been read. The link is held weakly, as it may be gone by then.
    link_->reloadPhones([link = QPointer<LinkServer>(link_)] {
        if (link)
            link->updateListeners();
    });
}

PhoneSync* PhonesController::phoneSync()
{
    // A call made before the link exists returns null and leaves nothing behind, so a later call
    // can still make the object. After that, each call returns the same one.
    if (!phoneSync_ && link_)
        phoneSync_ = new PhoneSync(link_, this);
    return phoneSync_;
}

// --- Quarantine ----------------------------------------------------------------------------

void PhonesController::deleteQuarantined(std::vector<QuarantinedSong> songs)
{
    if (library_.refuseChange())
        return;
    tasks::run(
        this,
        [store = library_.store(), music = library_.music(), songs = std::move(songs)] {
            return Quarantine::deleteSongs(store.get(), music, songs);
        },
        [this](std::vector<int64_t> kept) {
            // `kept` holds one id for each song that stayed. With 3 songs asked for and 1 kept,
            // the alert uses the singular wording; with none kept there is no alert.
            if (!kept.empty())
                notices_.setAlert(QLocale().toString(qlonglong(kept.size()))
                                  + (kept.size() == 1 ? QStringLiteral(" quarantined song couldn't be moved to the Trash, so it stays")
                                                      : QStringLiteral(" quarantined songs couldn't be moved to the Trash, so they stay"))
                                  + QStringLiteral(" in the quarantine."));
            // Moves on even when some songs were kept, since the others in the same batch may be
            // gone.
            notices_.bumpLibraryVersion();
        });
}

// --- Manifests -----------------------------------------------------------------------------

void PhonesController::bumpManifestVersion()
{
    // No number is stored: the signal alone tells listeners to read the manifests again.
    emit manifestVersionChanged();
}

void PhonesController::setRenamingManifest(std::optional<int64_t> value)
{
    if (observed::assign(renamingManifest_, value))
        emit renamingManifestChanged();
}

void PhonesController::setRevealedManifest(std::optional<int64_t> value)
{
    if (observed::assign(revealedManifest_, value))
        emit revealedManifestChanged();
}

std::optional<ManifestRules> PhonesController::manifestDraft(int64_t manifest) const
{
    auto draft = manifestDrafts_.find(manifest);
    if (draft == manifestDrafts_.end())
        return std::nullopt;
    // Returns a copy, so a caller can change the rules freely; the draft itself changes only
    // through setManifestDraft().
    return draft->second;
}

void PhonesController::setManifestDraft(int64_t manifest, std::optional<ManifestRules> rules)
{
    auto draft = manifestDrafts_.find(manifest);
    if (!rules) {
        // Dropping a draft that isn't there, or setting one equal to the present one, ends without
        // a signal, so callers needn't check first.
        if (draft == manifestDrafts_.end())
            return;
        manifestDrafts_.erase(draft);
    } else {
        if (draft != manifestDrafts_.end() && draft->second == *rules)
            return;
        manifestDrafts_[manifest] = std::move(*rules);
    }
    emit manifestDraftsChanged();
}

void PhonesController::newManifest()
{
    auto store = library_.storeForChange();
    if (!store)
        return;
    tasks::run(
        this,
        [store]() -> std::optional<int64_t> {
            // A failure comes back as an empty optional, and the completion then leaves the page
            // as it was.
            return attempt(lcSync(), "Couldn't make a manifest", [&] { return createManifest(*store, "Untitled Manifest"); });
        },
        [this](std::optional<int64_t> id) {
            if (!id)
                return;
            // The new manifest is announced before it is revealed and opened for renaming, so
            // listeners hear of it before they are asked to show it.
            bumpManifestVersion();
            setRevealedManifest(*id);
            setRenamingManifest(*id);
            browse_.setRevealedSection(SidebarItem::manifests);
        });
}

void PhonesController::saveManifest(int64_t manifest)
{
    if (library_.refuseChange())
        return;
    // The draft is copied now, and the task stores this copy. The user can go on editing while the
    // save runs.
    const auto draft = manifestDraft(manifest);
    if (!draft)
        return;
    tasks::run(
        this,
        [store = library_.store(), rules = *draft, manifest]() -> std::optional<QString> {
            if (!store)
                return QStringLiteral("The library isn't open.");
            try {
                saveManifestRules(*store, rules, manifest);
                return std::nullopt;
            } catch (const std::exception&) {
                // reasonOf() takes no argument, so it has to be called in here, while the
                // exception is still being handled.
                logFailure(lcSync(), "Couldn't save a manifest's rules");
                return reasonOf();
            }
        },
        [this, manifest, saved = *draft](std::optional<QString> failure) {
            if (failure) {
                // The draft stays, so nothing the user ticked is lost; they can save again.
                notices_.setAlert(QStringLiteral("The manifest couldn't be saved: ") + *failure);
            } else if (manifestDraft(manifest) == saved) {
                // The draft goes only if it still equals what was stored. If song A was ticked and
                // saved, and B was ticked during the save, the draft holds A and B, differs from
                // the saved rules, and stays with B still unsaved. A draft dropped in the meantime
                // compares unequal too.
                setManifestDraft(manifest, std::nullopt);
            }
            bumpManifestVersion();
        });
}

void PhonesController::renameManifest(int64_t manifest, const QString& name)
{
    if (library_.refuseChange())
        return;
    tasks::run(
        this,
        [store = library_.store(), manifest, name = name.toStdString()] {
            // The namespace is spelled out because the member function of the same name would
            // otherwise hide the free one.
            if (store)
                attempt(lcSync(), "Couldn't rename a manifest", [&] { folvia::renameManifest(*store, manifest, name); });
        },
        [this] { bumpManifestVersion(); });
}

void PhonesController::copyManifest(int64_t manifest, std::function<void(int64_t)> opened)
{
    auto store = library_.storeForChange();
    if (!store)
        return;
    tasks::run(
        this,
        [store, manifest]() -> std::optional<int64_t> {
            // attempt() wraps the optional that copyManifest() itself returns; value_or flattens
            // the two, so a failure and a missing copy both arrive as empty, and `opened` is not
            // called.
            return attempt(lcSync(), "Couldn't copy a manifest", [&] { return folvia::copyManifest(*store, manifest); })
                .value_or(std::nullopt);
        },
        [this, opened = std::move(opened)](std::optional<int64_t> copy) {
            if (!copy)
                return;
            bumpManifestVersion();
            if (opened)
                opened(*copy);
        });
}

void PhonesController::deleteManifest(int64_t manifest)
{
    if (library_.refuseChange())
        return;
    // Drafts are keyed by id, so one left behind would outlive its manifest in the map.
    setManifestDraft(manifest, std::nullopt);
    tasks::run(
        this,
        [store = library_.store(), manifest] {
            if (store)
                attempt(lcSync(), "Couldn't delete a manifest", [&] { folvia::deleteManifest(*store, manifest); });
        },
        [this] { bumpManifestVersion(); });
}

void PhonesController::includeInManifest(std::vector<SongDrag> items, int64_t manifest)
{
    auto store = library_.storeForChange();
    if (!store)
        return;
    struct Loaded {
        ManifestLibrary library;
        ManifestRules saved;
    };
    // Two steps: the library and the saved rules are read in the background, then the completion
    // ticks the songs and either updates the draft or starts a second task to save.
    tasks::run(
        this,
        [store, manifest]() -> std::optional<Loaded> {
            return attempt(lcSync(), "Couldn't read a manifest to add songs to it", [&] {
                return Loaded{manifestLibrary(*store), manifestRules(*store, manifest)};
            });
        },
        [this, store, items = std::move(items), manifest](std::optional<Loaded> loaded) {
            if (!loaded)
                return;
            // Looked up only now, after the read, so edits begun while it ran are built upon.
            const auto draft = manifestDraft(manifest);
            ManifestRules rules = draft.value_or(loaded->saved);
            includeDragged(rules, loaded->library, items);
            if (draft) {
                // A draft that ends up equal to the saved rules is dropped, as nothing is left to
                // save. If song A is saved as ticked, the draft unticks it, and A is then dropped
                // here, the two match again and the draft goes.
                setManifestDraft(manifest, rules == loaded->saved ? std::nullopt : std::optional(rules));
                return;
            }
            tasks::run(
                this,
                [store, rules, manifest] {
                    attempt(lcSync(), "Couldn't save a manifest's rules",
                            [&] { saveManifestRules(*store, rules, manifest); });
                },
                [this] { bumpManifestVersion(); });
        });
}

void PhonesController::includeDragged(ManifestRules& rules, const ManifestLibrary& library, const std::vector<SongDrag>& items)
{
    // Items only ever add ticks. One that matches nothing in the library changes nothing, and
    // dropping the same item twice gives the same rules as once.
    for (const auto& drag : items) {
        if (auto* artist = std::get_if<SongDrag::Artist>(&drag.value)) {
            for (const auto& a : library.artists) {
                if (a.name == artist->name)
                    rules.setArtist(a, true);
            }
        } else if (auto* album = std::get_if<SongDrag::Album>(&drag.value)) {
            for (const auto& a : library.artists) {
                // An album needs both its artist and its title to match, so an album with the same
                // title by another artist stays unticked.
                if (a.name != album->artist)
                    continue;
                for (const auto& b : a.albums) {
                    if (b.key.title == album->title)
                        rules.setAlbum(b, true);
                }
            }
        } else if (auto* tracks = std::get_if<SongDrag::Tracks>(&drag.value)) {
            // The set folds repeated ids together and lets one pass over the library's songs do:
            // each song costs one lookup, however many were dragged.
            const std::set<int64_t> ids(tracks->ids.begin(), tracks->ids.end());
            for (const auto& song : library.songs()) {
                if (ids.contains(song.id))
                    rules.setSong(song, true);
            }
        }
    }
}

}
