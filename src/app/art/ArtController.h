#pragma once

#include "art/AlbumArtState.h"
#include "art/ArtFinder.h"
#include "store/Records.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

class LibraryController;
class NoticeBoard;

// Album art: the albums missing art, what a look found for each, and every write of art into
// song files. The scan, looking for art, reading covers and copying covers share one art
// task; a scan asked for meanwhile waits for it. Applying, clearing and rejecting art run
// beside it. Every write into song files holds the song-file write gate.
//
// The work on the art pool takes copies of what it needs and reports back through a relay
// that goes quiet when the controller goes, so no pool thread ever holds the controller.
class ArtController : public QObject {
    Q_OBJECT
public:
    // Made once the library has opened: the finder exists only with a library.
    ArtController(LibraryController& library, NoticeBoard& notices);
    ~ArtController() override;

    bool canChangeArt() const { return artFinder_ != nullptr; }
    // Finds, reads and writes album art; absent when the library did not open.
    const std::shared_ptr<ArtFinder>& artFinder() const { return artFinder_; }

    // Absent until the first scan has ended.
    const std::optional<std::vector<AlbumSummary>>& missingArt() const { return missingArt_; }
    const std::map<std::string, AlbumArtState>& artStates() const { return artStates_; }
    const std::map<std::string, ArtCount>& artCounts() const { return artCounts_; }
    const std::optional<QString>& artWork() const { return artWork_; }
    const std::optional<std::vector<AlbumArtPlan>>& albumArtPlans() const { return albumArtPlans_; }
    void setAlbumArtPlans(std::optional<std::vector<AlbumArtPlan>> value);
    bool artTaskRunning() const { return artTask_ != nullptr; }
    // Raised whenever art in the library changed; views showing covers read them again.
    int64_t artVersion() const { return artVersion_; }
    void bumpArtVersion();

    void scanMissingArt();
    // The albums a look for art takes on: not looked for yet, then unfinished, then not found.
    std::vector<AlbumSummary> artToLookFor() const;
    void lookForArt(std::optional<std::vector<AlbumSummary>> albums = std::nullopt);
    void stopArt();
    void planAlbumArt(std::optional<std::vector<AlbumSummary>> albums = std::nullopt);
    void useAlbumArtPlans(std::vector<AlbumArtPlan> plans);
    void useArt(QByteArray image, const AlbumSummary& album, const std::string& source);
    void useArt(QByteArray image, const Track& song);
    void useAllFoundArt();
    void clearArt(std::vector<Track> songs);
    void rejectArt(const AlbumSummary& album);
    // "Added art to 12 songs on 3 albums · 4 couldn't take it: …".
    static QString artSummary(int64_t written, const std::vector<ArtFinder::Failure>& failed, int64_t albums);

signals:
    void missingArtChanged();
    void artStatesChanged();
    void artCountsChanged();
    void artWorkChanged();
    void albumArtPlansChanged();
    void artVersionChanged();

private:
    struct ArtTask;
    class Reports;
    std::shared_ptr<ArtTask> startArtTask();
    void endArtTask(const std::shared_ptr<ArtTask>& task);
    // Shows `text` as the art work's line while `task` is still the running one.
    void showProgress(const std::weak_ptr<ArtTask>& task, QString text);
    void artChanged(bool dropImages);
    void setMissingArt(std::optional<std::vector<AlbumSummary>> value);
    void setArtStates(std::map<std::string, AlbumArtState> value);
    void setArtState(const AlbumSummary& album, AlbumArtState state);
    void setArtCounts(std::map<std::string, ArtCount> value);
    void setArtWork(std::optional<QString> value);
    void removeFromMissingArt(const AlbumSummary& album);

    LibraryController& library_;
    NoticeBoard& notices_;
    std::shared_ptr<ArtFinder> artFinder_;
    // Carries the pool's reports to this controller on the GUI thread; detached first thing
    // when the controller goes.
    std::shared_ptr<Reports> reports_;
    std::optional<std::vector<AlbumSummary>> missingArt_;
    std::map<std::string, AlbumArtState> artStates_;
    std::map<std::string, ArtCount> artCounts_;
    std::optional<QString> artWork_;
    std::optional<std::vector<AlbumArtPlan>> albumArtPlans_;
    std::shared_ptr<ArtTask> artTask_;
    bool artRescanPending_ = false;
    int64_t artVersion_ = 0;
    // The art task and the writes beside it; the finder runs them one at a time.
    QThreadPool artPool_;
};

}
