#pragma once

#include "app/SidebarItem.h"
#include "store/SongSort.h"
#include "store/Records.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace folvia {

// Where the user was in each part of the main window, kept for as long as the app runs so
// that pages rebuilt on every switch of section come back as they were left. Nothing of it is
// saved. Every setter notifies only when the value really changes.
class SectionMemory : public QObject {
    Q_OBJECT
public:
    explicit SectionMemory(QObject* parent = nullptr);

    using Paths = std::map<SidebarItem, std::vector<AlbumSummary>>;
    using Outcomes = std::set<ImportEvent::Outcome>;

    // The album pages opened in each section, last on top.
    const Paths& paths() const { return paths_; }
    void setPaths(const Paths& value);
    // The list of one section (empty when it has none); setting stores it under that section.
    std::vector<AlbumSummary> path(SidebarItem section) const;
    void setPath(SidebarItem section, const std::vector<AlbumSummary>& albums);

    const QString& artistFilter() const { return artistFilter_; }
    void setArtistFilter(const QString& value);
    const std::optional<QString>& artist() const { return artist_; }
    void setArtist(const std::optional<QString>& value);
    const std::optional<QString>& genre() const { return genre_; }
    void setGenre(const std::optional<QString>& value);
    const QString& albumFilter() const { return albumFilter_; }
    void setAlbumFilter(const QString& value);
    const std::vector<SongSort>& songsSort() const { return songsSort_; }
    void setSongsSort(const std::vector<SongSort>& value);
    const QString& playlistFilter() const { return playlistFilter_; }
    void setPlaylistFilter(const QString& value);
    int64_t historyRun() const { return historyRun_; }
    void setHistoryRun(int64_t value);
    const Outcomes& historyOutcomes() const { return historyOutcomes_; }
    void setHistoryOutcomes(const Outcomes& value);
    const QString& historyTitle() const { return historyTitle_; }
    void setHistoryTitle(const QString& value);
    const QString& historyArtist() const { return historyArtist_; }
    void setHistoryArtist(const QString& value);
    const QString& historyAlbum() const { return historyAlbum_; }
    void setHistoryAlbum(const QString& value);

signals:
    void pathsChanged();
    void artistFilterChanged();
    void artistChanged();
    void genreChanged();
    void albumFilterChanged();
    void songsSortChanged();
    void playlistFilterChanged();
    void historyRunChanged();
    void historyOutcomesChanged();
    void historyTitleChanged();
    void historyArtistChanged();
    void historyAlbumChanged();

private:
    Paths paths_;
    QString artistFilter_;
    std::optional<QString> artist_;
    std::optional<QString> genre_;
    QString albumFilter_;
    std::vector<SongSort> songsSort_{SongSort{QStringLiteral("groupArtist"), true, false}};
    QString playlistFilter_;
    int64_t historyRun_ = 0;
    Outcomes historyOutcomes_;
    QString historyTitle_;
    QString historyArtist_;
    QString historyAlbum_;
};

}
