/*
 * Carries out the actions on quarantined songs and on manifests, the rule sets that choose songs.
 * An action first asks whether changes are refused, then does its store work in a task, and its
 * callback updates the model and tells the views. The tasks work on captured copies of the store
 * and the arguments, leaving the model's own members to the callbacks. Unsaved rules live in a map
 * of drafts by manifest ID, apart from the stored rules, until they are saved or cleared.
 */
#include "app/LibraryModel.h"

#include "app/Observed.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"

#include <QLocale>

namespace folvia {

namespace {

using Store = std::shared_ptr<LibraryStore>;

}

// --- Quarantine ----------------------------------------------------------------------------

void LibraryModel::deleteQuarantined(std::vector<QuarantinedSong> songs)
{
    if (refuseChange())
        return;
    tasks::run(
        this,
        [store = store_, music = music_, songs = std::move(songs)] {
            return Quarantine::deleteSongs(store.get(), music, songs);
        },
        [this](std::vector<int64_t> kept) {
            // `kept` holds the IDs of the songs that could not be moved. One gives "1 quarantined
            // song couldn't be moved to the Trash, so it stays in the quarantine."; more give the
            // plural, with the number in the user's locale.
            if (!kept.empty())
                setAlert(QLocale().toString(qlonglong(kept.size()))
                         + (kept.size() == 1 ? QStringLiteral(" quarantined song couldn't be moved to the Trash, so it stays")
                                             : QStringLiteral(" quarantined songs couldn't be moved to the Trash, so they stay"))
                         + QStringLiteral(" in the quarantine."));
            // Raised even when some songs stayed, since the others may have gone.
            bumpLibraryVersion();
        });
}

// --- Manifests -----------------------------------------------------------------------------

void LibraryModel::bumpManifestVersion()
{
    // Counted up before the signal, so a listener that reads the version gets the new one.
    ++manifestVersion_;
    emit manifestVersionChanged();
}

void LibraryModel::setRenamingManifest(std::optional<int64_t> value)
{
    if (observed::assign(renamingManifest_, value))
        emit renamingManifestChanged();
}

// Nothing means there are no unsaved edits, which is different from a draft whose rules are empty.
// The caller gets a copy, so changing it leaves the draft alone until `setManifestDraft` is
// called.
std::optional<ManifestRules> LibraryModel::manifestDraft(int64_t manifest) const
{
    auto draft = manifestDrafts_.find(manifest);
    if (draft == manifestDrafts_.end())
        return std::nullopt;
    return draft->second;
}

// Passing no rules clears the draft. The signal goes out only when the map really changed:
// clearing a missing draft or setting an equal one returns early.
void LibraryModel::setManifestDraft(int64_t manifest, std::optional<ManifestRules> rules)
{
    auto draft = manifestDrafts_.find(manifest);
    if (!rules) {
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

void LibraryModel::newManifest()
{
    if (refuseChange())
        return;
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_]() -> std::optional<int64_t> {
            // The exception is logged and ends here; an empty ID tells the callback that nothing
            // was made, and it then leaves the views as they are.
            try {
                return createManifest(*store, "Untitled Manifest");
            } catch (const std::exception&) {
                logFailure(lcSync(), "Couldn't make a manifest");
                return std::nullopt;
            }
        },
        [this](std::optional<int64_t> id) {
            if (!id)
                return;
            // The version goes up first, so views hear of the new manifest before they are asked
            // to reveal it and open its name for editing.
            bumpManifestVersion();
            setRevealedManifest(*id);
            setRenamingManifest(*id);
            setRevealedSection(SidebarItem::manifests);
        });
}

void LibraryModel::saveManifest(int64_t manifest)
{
    if (refuseChange())
        return;
    // This copy is used twice: the task writes it to the store, and the callback compares it with
    // the draft of that moment.
    const auto draft = manifestDraft(manifest);
    if (!draft)
        return;
    tasks::run(
        this,
        [store = store_, rules = *draft, manifest]() -> std::optional<QString> {
            // A closed library is reported from inside the task, so it takes the same path as a
            // failed write and the user gets an alert.
            if (!store)
                return QStringLiteral("The library isn't open.");
            try {
                saveManifestRules(*store, rules, manifest);
                return std::nullopt;
            } catch (const std::exception&) {
                logFailure(lcSync(), "Couldn't save a manifest's rules");
                return reasonOf();
            }
        },
        [this, manifest, saved = *draft](std::optional<QString> failure) {
            if (failure) {
                // The draft stays, so nothing the user ticked is lost; they can save again.
                setAlert(QStringLiteral("The manifest couldn't be saved: ") + *failure);
            } else if (manifestDraft(manifest) == saved) {
                // The draft is dropped only if it still equals what was written. If the user
                // ticked another song while the task ran, the two differ and the newer edits stay
                // as a draft, to be saved next time.
                setManifestDraft(manifest, std::nullopt);
            }
            bumpManifestVersion();
        });
}

void LibraryModel::renameManifest(int64_t manifest, const QString& name)
{
    if (refuseChange())
        return;
    tasks::run(
        this,
        [store = store_, manifest, name = name.toStdString()] {
            // The `folvia::` prefix is needed: inside the class the member of the same name hides
            // the free function that does the work.
            if (store)
                attempt(lcSync(), "Couldn't rename a manifest", [&] { folvia::renameManifest(*store, manifest, name); });
        },
        [this] { bumpManifestVersion(); });
}

// `opened` gets the copy's ID, and only after success; on a refusal, a closed library or a failed
// copy it isn't called.
void LibraryModel::copyManifest(int64_t manifest, std::function<void(int64_t)> opened)
{
    if (refuseChange())
        return;
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_, manifest]() -> std::optional<int64_t> {
            // `attempt` wraps the copy's own optional result in another; `value_or` flattens the
            // two, so a failure and an absent copy both reach the callback as empty.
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

void LibraryModel::deleteManifest(int64_t manifest)
{
    if (refuseChange())
        return;
    // Dropped before the task starts, so no unsaved rules linger under the ID of a deleted
    // manifest.
    setManifestDraft(manifest, std::nullopt);
    tasks::run(
        this,
        [store = store_, manifest] {
            if (store)
                attempt(lcSync(), "Couldn't delete a manifest", [&] { folvia::deleteManifest(*store, manifest); });
        },
        [this] { bumpManifestVersion(); });
}

// Works in two ways. With a draft open, the dropped songs go into the draft and the store isn't
// written; without one, the changed rules are saved at once by a second task.
void LibraryModel::includeInManifest(std::vector<SongDrag> items, int64_t manifest)
{
    if (refuseChange())
        return;
    if (!store_)
        return;
    // The library's contents and the saved rules are read in one task, so the callback has both at
    // hand or, after a failure, neither.
    struct Loaded {
        ManifestLibrary library;
        ManifestRules saved;
    };
    tasks::run(
        this,
        [store = store_, manifest]() -> std::optional<Loaded> {
            return attempt(lcSync(), "Couldn't read a manifest to add songs to it", [&] {
                return Loaded{manifestLibrary(*store), manifestRules(*store, manifest)};
            });
        },
        [this, items = std::move(items), manifest](std::optional<Loaded> loaded) {
            if (!loaded)
                return;
            // Looked up only now, after the read, so edits made while it ran are built upon, not
            // overwritten.
            const auto draft = manifestDraft(manifest);
            ManifestRules rules = draft.value_or(loaded->saved);
            includeDragged(rules, loaded->library, items);
            if (draft) {
                // If the drop brings the rules back to the saved ones, as when a song unticked in
                // the draft is dragged in again, nothing is left to save and the draft is cleared.
                setManifestDraft(manifest, rules == loaded->saved ? std::nullopt : std::optional(rules));
                return;
            }
            // The store is written in a task of its own because this callback belongs to the
            // model, whose drafts it has just read.
            tasks::run(
                this,
                [store = store_, rules, manifest] {
                    attempt(lcSync(), "Couldn't save a manifest's rules",
                            [&] { saveManifestRules(*store, rules, manifest); });
                },
                [this] { bumpManifestVersion(); });
        });
}

// Changes only the `rules` it is given, switching on what each dragged item matches in `library`.
// An item that matches nothing changes nothing, so a drag that has gone stale does no harm.
void LibraryModel::includeDragged(ManifestRules& rules, const ManifestLibrary& library, const std::vector<SongDrag>& items)
{
    for (const auto& drag : items) {
        if (auto* artist = std::get_if<SongDrag::Artist>(&drag.value)) {
            // The loop goes on after a match, so if several entries share the name, each is
            // switched on.
            for (const auto& a : library.artists) {
                if (a.name == artist->name)
                    rules.setArtist(a, true);
            }
        } else if (auto* album = std::get_if<SongDrag::Album>(&drag.value)) {
            // Both the artist and the title must match, because different artists can have albums
            // with the same title.
            for (const auto& a : library.artists) {
                if (a.name != album->artist)
                    continue;
                for (const auto& b : a.albums) {
                    if (b.key.title == album->title)
                        rules.setAlbum(b, true);
                }
            }
        } else if (auto* tracks = std::get_if<SongDrag::Tracks>(&drag.value)) {
            // The set drops repeated IDs and keeps each lookup quick while the whole library is
            // walked once for this item; IDs the library no longer has are passed over.
            const std::set<int64_t> ids(tracks->ids.begin(), tracks->ids.end());
            for (const auto& song : library.songs()) {
                if (ids.contains(song.id))
                    rules.setSong(song, true);
            }
        }
    }
}

}
