#pragma once

#include "app/SidebarItem.h"
#include "store/Records.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace folvia {

// What the user is browsing, shared by the views: the selected songs (or deleted songs), the
// anchor and cursor of keyboard and mouse selection, the search text, and the section the
// window should show next. Every field notifies only when its value really changes.
//
// It holds state only: it reaches no store and no other controller.
class BrowseController : public QObject {
    Q_OBJECT
public:
    explicit BrowseController(QObject* parent = nullptr);

    const std::vector<Track>& selection() const { return selection_; }
    void setSelection(std::vector<Track> value);
    const std::vector<DeletedTrack>& deletedSelection() const { return deletedSelection_; }
    void setDeletedSelection(std::vector<DeletedTrack> value);
    // Takes the songs with these IDs out of selection(), the rest keeping their order.
    void removeFromSelection(const std::set<int64_t>& ids);
    // Takes the songs out of deletedSelection(), the rest keeping their order.
    void removeFromDeletedSelection(const std::vector<DeletedTrack>& songs);
    std::optional<int64_t> selectionAnchor() const { return selectionAnchor_; }
    std::optional<int64_t> selectionCursor() const { return selectionCursor_; }
    void setSelectionCursor(std::optional<int64_t> value);
    std::set<int64_t> selectedIDs() const;

    // Selection by mouse. `command` and `shift` are the modifier keys held at the click.
    void click(const Track& song, const std::vector<Track>& list, bool command, bool shift);
    // Selection by keyboard: moves `step` songs from the cursor, extending from the anchor.
    void moveSelection(int step, const std::vector<Track>& list, bool extending);
    void clearSelection();

    const QString& search() const { return search_; }
    void setSearch(QString value);
    // The section the window should select; it clears this once it has.
    const std::optional<SidebarItem>& revealedSection() const { return revealedSection_; }
    void setRevealedSection(std::optional<SidebarItem> value);

signals:
    void selectionChanged();
    void deletedSelectionChanged();
    void selectionCursorChanged();
    void searchChanged();
    void revealedSectionChanged();

private:
    std::vector<Track> selection_;
    std::vector<DeletedTrack> deletedSelection_;
    std::optional<int64_t> selectionAnchor_;
    std::optional<int64_t> selectionCursor_;
    QString search_;
    std::optional<SidebarItem> revealedSection_;
};

}
