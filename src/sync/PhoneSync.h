#pragma once

#include "link/LinkServer.h"
#include "sync/SyncRecords.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folvia {

// What this computer last synced to a phone, as the phone list shows it; none before the first.
std::optional<LinkServer::LastSync> lastSyncRecord(LibraryStore& store, const std::string& phoneID);

// Runs syncs of manifests onto connected phones, on the GUI thread, through the link server:
// a preparation brings in the phone-only songs the user chose to keep (imported or set aside
// in the quarantine), the phone's playlists and favourites, previews again and sends the plan;
// then the phone's progress is followed until it is done and the sync is recorded. Each
// phone's state is published in the link server's syncs().
class PhoneSync : public QObject {
    Q_OBJECT
public:
    using Choices = std::map<std::string, LinkServer::Salvage>;

    explicit PhoneSync(LinkServer* link, QObject* parent = nullptr);
    ~PhoneSync() override;

    // What a sync of the manifest would do to the phone, from its last report; none when the
    // phone isn't listed, has no report or the preview can't be made. `done` runs on the GUI
    // thread.
    void preview(const std::string& phoneID, int64_t manifest, std::function<void(std::optional<SyncPreview>)> done);
    // Starts a sync unless the phone is not connected, is preparing one already or isn't listed.
    // `choices` are keyed by a phone song's MD5.
    void sync(const std::string& phoneID, int64_t manifest, const std::string& manifestName, Choices choices);
    void stopSync(const std::string& phoneID);
    void dismissSync(const std::string& phoneID);
    bool preparing(const std::string& phoneID) const { return runs_.contains(phoneID); }

    // The plan for a preview: the manifest's songs (and `keep`, phone-only songs that must stay),
    // the files to send (new songs, then updated ones), playlists, names and favourites.
    static SyncPlan makePlan(const SyncPreview& preview, const std::string& computerName, const std::string& manifestName,
                             std::optional<std::vector<LinkFavorite>> favorites, const std::vector<std::string>& keep);
    // The status after a phone's progress (`done` for its syncDone); `note` is the salvage note.
    static LinkServer::SyncStatus progressed(LinkServer::SyncStatus status, const LinkSyncProgress& progress, bool done,
                                             const std::optional<std::string>& note);
    // The note on songs that couldn't be brought in from the phone.
    static std::string salvageNote(const std::vector<std::string>& failedTitles);
    // A free name "<base>.<ext>", "<base> 2.<ext>" … in `folder` for a song set aside.
    static std::string quarantineName(const std::filesystem::path& folder, const PhoneReport::Song& song,
                                      const std::string& ext);

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;

    void bringInSalvage(const RunPtr& run, std::vector<PhoneReport::Song> startSalvage);
    void fetchSong(const RunPtr& run);
    void setAside(const RunPtr& run, const PhoneReport::Song& song, std::filesystem::path file, std::string ext);
    void importSalvage(const RunPtr& run);
    void endSalvage(const RunPtr& run);
    void bringInPlaylists(const RunPtr& run);
    void sendPlan(const RunPtr& run);
    void fail(const RunPtr& run, const QString& why);
    void finishRun(const RunPtr& run);
    bool current(const RunPtr& run) const;
    void updateStatus(const std::string& phoneID, const std::function<void(LinkServer::SyncStatus&)>& change);
    void syncProgressed(const std::string& phoneID, const LinkSyncProgress& progress, bool done);
    void phoneGone(const std::string& phoneID);

    QPointer<LinkServer> link_;
    std::map<std::string, RunPtr> runs_;
    std::map<std::string, std::string> activePlans_;
    std::map<std::string, std::string> lastSalvageNote_;
};

}
