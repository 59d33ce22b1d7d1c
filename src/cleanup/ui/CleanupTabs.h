#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/ui/FindingsTab.h"

#include <QDateTime>

class QPushButton;

namespace folvia {

// Artist names written several ways, with the button that opens the Saved Fixes sheet.
class ArtistNamesTab : public FindingsTab {
    Q_OBJECT
public:
    ArtistNamesTab(const CleanupViewUses& uses, CleanupView* section, QWidget* parent = nullptr);
    void setFound(const CleanupFound& found) override;
    // "3 artists spelled more than one way", or "No artist spelled two ways".
    static QString headline(size_t clusters);
    // "1 saved fix", "4 saved fixes".
    static QString savedFixes(size_t rules);
    static FoundRow::Content row(const NameCluster& cluster);
    QPushButton* rulesButton() const { return rulesButton_; }

protected:
    QWidget* makeDetail(const QString& id) override;
    QString allClearText() const override { return QStringLiteral("Every artist is spelled one way."); }

private:
    CleanupViewUses uses_;
    std::vector<NameCluster> clusters_;
    QPushButton* rulesButton_;
};

// Album names written several ways under one artist, then albums split across artists.
class AlbumNamesTab : public FindingsTab {
    Q_OBJECT
public:
    AlbumNamesTab(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setFound(const CleanupFound& found) override;
    static QString headline(size_t clusters, size_t splits);
    // "s" and the cluster's id for a spelling, "j" and the split album's id for a split album.
    static QString spellingID(const NameCluster& cluster);
    static QString splitID(const SplitAlbum& split);
    static FoundRow::Content row(const NameCluster& cluster);
    static FoundRow::Content row(const SplitAlbum& split);

protected:
    QWidget* makeDetail(const QString& id) override;
    QString allClearText() const override
    {
        return QStringLiteral("Every album is spelled one way and filed in one place.");
    }

private:
    CleanupViewUses uses_;
    std::vector<NameCluster> clusters_;
    std::vector<SplitAlbum> splits_;
};

// Playlists that share a name, with the detail of the selected set.
class PlaylistTwinsTab : public FindingsTab {
    Q_OBJECT
public:
    PlaylistTwinsTab(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setFound(const CleanupFound& found) override;
    static QString headline(size_t groups);
    static QString originWord(PlaylistOrigin origin);
    static FoundRow::Content row(const PlaylistTwins& twins);
    static QString caption(const PlaylistTwins& twins);
    // "12 songs · made here · changed Dec 3, 2026, 9:41 PM".
    static QString line(const PlaylistSummary& playlist);

protected:
    QWidget* makeDetail(const QString& id) override;
    QString allClearText() const override { return QStringLiteral("No two playlists share a name."); }

private:
    CleanupViewUses uses_;
    std::vector<PlaylistTwins> twins_;
};

}
