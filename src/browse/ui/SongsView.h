#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/SongTable.h"

#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <set>

class QLabel;

namespace folvia {

class PageHeader;
class UnavailableView;

// The table itself: rows dragged as a song payload and the Delete key are handed to the page.
class SongTableView : public QTableView {
    Q_OBJECT
public:
    explicit SongTableView(QWidget* parent = nullptr);

    // The song IDs a drag starting on a row carries.
    std::function<std::vector<int64_t>(int row)> dragPayload;
signals:
    // The Delete key was pressed.
    void deleteRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    int pressedRow_ = -1;
};

// The song table of the Songs and Favorites pages: every song of the library (or only the
// favorites) matching the window's search, in sortable, movable, resizable and hideable
// columns whose arrangement is remembered under "songsColumns". Its row selection and the
// model's song selection follow each other.
class SongsView : public QWidget {
    Q_OBJECT
public:
    SongsView(const BrowseViewUses& uses, bool favoritesOnly, QWidget* parent = nullptr);

    bool favoritesOnly() const { return favoritesOnly_; }
    SongTableModel* tableModel() const { return table_; }
    SongTableView* tableView() const { return view_; }
    PageHeader* header() const { return header_; }
    // The table's selected songs, by ID (the view's own record of them).
    const std::set<int64_t>& selection() const { return selection_; }
    // The text over an empty table, or empty when none shows.
    QString overlayText() const;

    // What a double-click or Return does with the activated songs.
    void primaryAction(const std::set<int64_t>& ids);
    // The song menu for these songs; none when none of them is listed.
    QMenu* contextMenu(const std::set<int64_t>& ids, QWidget* parent);
    // The current column arrangement, as stored.
    SongColumnLayout columnLayout() const;
    void applyColumnLayout(const SongColumnLayout& layout);

    static constexpr const char* columnsKey = "songsColumns";

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void onLoaded();
    void onSortClicked(int section);
    void showSortIndicator();
    void takeTableSelection();
    void takeModelSelection();
    void pushSelection();
    void applySelection();
    void saveColumns();
    // True for the last shown column, which stretches to the table's edge.
    bool stretched(int logical) const;
    void showHeaderMenu(const QPoint& at);
    void refreshOverlay();
    void refreshSubtitle();

    BrowseViewUses uses_;
    bool favoritesOnly_;
    SongTableModel* table_;
    SongTableView* view_;
    PageHeader* header_;
    UnavailableView* noResults_;
    QLabel* favoritesHint_;
    std::set<int64_t> selection_;
    // Each column's width, also while it is hidden (a hidden section reports none).
    std::map<QString, int> widths_;
    bool applying_ = false;
    bool applyingLayout_ = false;
    bool shownOnce_ = false;
};

}
