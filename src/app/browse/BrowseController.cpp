/*
 * Works out which songs end up selected after a click or a keyboard move, and signals the views
 * when something changed. Both paths use an anchor, where a range starts, and a cursor, where the
 * last action ended. These are kept as song IDs and looked up again in the list each call is
 * handed, so they survive a change of order. Both also empty the deleted selection before choosing
 * songs. New selections are built beside the old value and passed to a setter, which compares the
 * two before it signals.
 */
#include "app/browse/BrowseController.h"

#include "app/Observed.h"

#include <algorithm>

namespace folvia {

namespace {

std::optional<size_t> indexOf(const std::vector<Track>& list, int64_t id)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return i;
    }
    return std::nullopt;
}

}

BrowseController::BrowseController(QObject* parent)
    : QObject(parent)
{
}

void BrowseController::setSelection(std::vector<Track> value)
{
    if (observed::assign(selection_, std::move(value)))
        emit selectionChanged();
}

void BrowseController::setDeletedSelection(std::vector<DeletedTrack> value)
{
    if (observed::assign(deletedSelection_, std::move(value)))
        emit deletedSelectionChanged();
}

// Anchor and cursor are left alone even if their song goes; a later range that can't find the
// anchor in its list selects one song and starts a new anchor there.
void BrowseController::removeFromSelection(const std::set<int64_t>& ids)
{
    std::vector<Track> kept;
    for (const auto& song : selection_) {
        if (!ids.count(song.id))
            kept.push_back(song);
    }
    setSelection(std::move(kept));
}

void BrowseController::removeFromDeletedSelection(const std::vector<DeletedTrack>& songs)
{
    std::set<int64_t> ids;
    for (const auto& song : songs)
        ids.insert(song.id());
    std::vector<DeletedTrack> kept;
    for (const auto& song : deletedSelection_) {
        if (!ids.count(song.id()))
            kept.push_back(song);
    }
    setDeletedSelection(std::move(kept));
}

void BrowseController::setSelectionCursor(std::optional<int64_t> value)
{
    if (observed::assign(selectionCursor_, value))
        emit selectionCursorChanged();
}

std::set<int64_t> BrowseController::selectedIDs() const
{
    std::set<int64_t> ids;
    for (const auto& song : selection_)
        ids.insert(song.id);
    return ids;
}

void BrowseController::click(const Track& song, const std::vector<Track>& list, bool command, bool shift)
{
    setDeletedSelection({});
    // Command wins when both keys are held. Adding a song moves the anchor to it; removing one
    // leaves the anchor where it was.
    if (command) {
        auto found = std::find_if(selection_.begin(), selection_.end(), [&](const Track& s) { return s.id == song.id; });
        auto next = selection_;
        if (found != selection_.end()) {
            next.erase(next.begin() + (found - selection_.begin()));
        } else {
            next.push_back(song);
            selectionAnchor_ = song.id;
        }
        setSelection(std::move(next));
    } else {
        std::optional<size_t> a = (shift && selectionAnchor_) ? indexOf(list, *selectionAnchor_) : std::nullopt;
        std::optional<size_t> b = a ? indexOf(list, song.id) : std::nullopt;
        // A range only adds: with the anchor at index 2 and 2 to 5 selected, a shift-click on 3
        // changes nothing. Added songs go to the end in list order, and the anchor stays for the
        // next shift-click.
        if (a && b) {
            const auto chosen = selectedIDs();
            auto next = selection_;
            for (size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i) {
                if (!chosen.count(list[i].id))
                    next.push_back(list[i]);
            }
            setSelection(std::move(next));
        } else {
            setSelection({song});
            selectionAnchor_ = song.id;
        }
    }
    setSelectionCursor(song.id);
}

void BrowseController::moveSelection(int step, const std::vector<Track>& list, bool extending)
{
    if (list.empty())
        return;
    std::optional<int64_t> start = selectionCursor_;
    if (!start && !selection_.empty())
        start = selection_.back().id;
    const auto count = int64_t(list.size());
    int64_t target;
    // A cursor missing from the list counts as no position, and the move enters from an end.
    // Otherwise the target is clamped: index 8 with step 5 in a list of 10 gives 9.
    std::optional<size_t> from = start ? indexOf(list, *start) : std::nullopt;
    if (from)
        target = std::clamp<int64_t>(int64_t(*from) + step, 0, count - 1);
    else
        target = step <= 0 ? count - 1 : 0;
    setDeletedSelection({});
    std::optional<size_t> anchor = (extending && selectionAnchor_) ? indexOf(list, *selectionAnchor_) : std::nullopt;
    // This range replaces the selection, so moving back towards the anchor shrinks it: anchor 3
    // and target 4 leave just those two. The + 1 is needed because the end iterator is exclusive.
    if (anchor) {
        const auto low = std::min<int64_t>(target, int64_t(*anchor));
        const auto high = std::max<int64_t>(target, int64_t(*anchor));
        setSelection(std::vector<Track>(list.begin() + low, list.begin() + high + 1));
    } else {
        setSelection({list[size_t(target)]});
        selectionAnchor_ = list[size_t(target)].id;
    }
    setSelectionCursor(list[size_t(target)].id);
}

void BrowseController::clearSelection()
{
    setSelection({});
    setDeletedSelection({});
    // The anchor has no signal, so it is reset directly.
    selectionAnchor_.reset();
    setSelectionCursor(std::nullopt);
}

void BrowseController::setSearch(QString value)
{
    if (observed::assign(search_, std::move(value)))
        emit searchChanged();
}

void BrowseController::setRevealedSection(std::optional<SidebarItem> value)
{
    if (observed::assign(revealedSection_, value))
        emit revealedSectionChanged();
}

}
