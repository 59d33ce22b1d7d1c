#pragma once

#include "store/SongDrag.h"
#include "import/Quarantine.h"
#include "sync/ManifestRules.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace folvia {

class LibraryController;
class NoticeBoard;
class BrowseController;
class ImportController;
class PlaylistsController;
class LinkServer;
class PhoneSync;

// The phones: the phone link, syncing manifests onto connected phones, the manifests with the
// user's unsaved edits, and deleting quarantined songs.
//
// Manifest edits collect in a draft per manifest until saved; every stored change raises
// manifestVersionChanged(). Store errors of listing, renaming, copying and deleting end quietly (the
// lists show what the library holds); a failed save keeps the draft and says why.
class PhonesController : public QObject {
    Q_OBJECT
public:
    PhonesController(LibraryController& library, NoticeBoard& notices, BrowseController& browse, ImportController& importer,
                     PlaylistsController& playlists);

    // Makes the phone link once the library has opened; nothing without a library or when the
    // link is already made.
    void startLink();
    // The phone link: absent until the library has opened and when it didn't open.
    LinkServer* link() const { return link_; }
    // Runs syncs of manifests onto connected phones; made on first use once the phone link
    // exists, null before. Its state shows in link()->syncs().
    PhoneSync* phoneSync();

    void bumpManifestVersion();
    const std::map<int64_t, ManifestRules>& manifestDrafts() const { return manifestDrafts_; }
    std::optional<ManifestRules> manifestDraft(int64_t manifest) const;
    // Sets or (with none) drops a manifest's draft.
    void setManifestDraft(int64_t manifest, std::optional<ManifestRules> rules);
    std::optional<int64_t> renamingManifest() const { return renamingManifest_; }
    void setRenamingManifest(std::optional<int64_t> value);
    std::optional<int64_t> revealedManifest() const { return revealedManifest_; }
    void setRevealedManifest(std::optional<int64_t> value);
    // Makes an empty "Untitled Manifest" and asks the Manifests page to open it for renaming.
    void newManifest();
    // Stores the manifest's draft; on success the draft goes, on failure it stays with an alert.
    void saveManifest(int64_t manifest);
    void renameManifest(int64_t manifest, const QString& name);
    // Copies the manifest with its rules; `opened` gets the copy's id on the GUI thread.
    void copyManifest(int64_t manifest, std::function<void(int64_t)> opened = {});
    // Drops the draft at once, then deletes the manifest.
    void deleteManifest(int64_t manifest);
    // Ticks dropped songs, albums and artists: in the draft when there is one, else saved at once.
    void includeInManifest(std::vector<SongDrag> items, int64_t manifest);
    static void includeDragged(ManifestRules& rules, const ManifestLibrary& library, const std::vector<SongDrag>& items);

    // Moves the songs' files to the Trash and forgets them; a song whose file can't be trashed
    // stays, with an alert.
    void deleteQuarantined(std::vector<QuarantinedSong> songs);

signals:
    void linkChanged();
    void manifestVersionChanged();
    void manifestDraftsChanged();
    void renamingManifestChanged();
    void revealedManifestChanged();

private:
    LibraryController& library_;
    NoticeBoard& notices_;
    BrowseController& browse_;
    ImportController& importer_;
    PlaylistsController& playlists_;
    LinkServer* link_ = nullptr;
    PhoneSync* phoneSync_ = nullptr;
    std::map<int64_t, ManifestRules> manifestDrafts_;
    std::optional<int64_t> renamingManifest_;
    std::optional<int64_t> revealedManifest_;
};

}
