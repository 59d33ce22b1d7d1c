/*
 * Sorts groups of duplicate songs into pairs that a rule can settle and groups the user has to
 * judge, and draws both. DuplicatesTab keeps the found groups and splits them again whenever the
 * rules or the left-out pairs change, handing one part to ClearWinnersView and the other to
 * OneByOneDuplicates. Rules, swaps and left-out pairs live in the CleanupController: the widgets
 * read them from there, write a changed copy back and redraw on its signals. Pairs, groups and
 * list rows are matched by id throughout, so those ids have to agree.
 */
#include "cleanup/ui/DuplicatesTab.h"

#include "app/Covers.h"
#include "app/playback/PlaybackController.h"
#include "app/cleanup/CleanupController.h"
#include "cleanup/ui/FoundList.h"
#include "cleanup/ui/FixBar.h"
#include "cleanup/ui/LazyRows.h"
#include "playback/Player.h"
#include "widgets/ArtworkView.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QLabel* small(const QString& content, QWidget* parent, bool secondary = true)
{
    return Look::label(content, 11, QFont::Normal, secondary, parent);
}

}

// Narrows the groups to those the rules show, asks the rules for winners among them, and leaves
// the rest to One by One. A group counts as handled when its id is that of a winner not left out.
// With 5 shown groups and 3 winners, 1 of them left out, handled holds 2 ids and oneByOne gets 3
// groups.
DuplicateSplit DuplicateSplit::of(const std::vector<DuplicateGroup>& groups, const ClearWinnerRules& rules,
                                  const std::set<std::string>& leftOut)
{
    DuplicateSplit split;
    split.shown = rules.shown(groups);
    split.winners = rules.clearWinners(split.shown);
    for (const ClearWinner& winner : split.winners) {
        // A left-out winner stays in split.winners, so its row can still be drawn and ticked
        // again; it is just not handled, which sends its group to One by One as well.
        if (!leftOut.count(winner.id()))
            split.handled.insert(winner.id());
    }
    for (const DuplicateGroup& group : split.shown) {
        if (!split.handled.count(group.id()))
            split.oneByOne.push_back(group);
        // Looks at the shown groups whether or not a rule settles them, so the Clear Winners phase
        // stays reachable when the rules pick nothing and the user may want to change them.
        split.hasPairs = split.hasPairs || group.copies.size() == 2;
    }
    // Counted over the groups as handed in, not the shown ones, so the number doesn't depend on
    // the rules. The check box in One by One hides itself at zero, and counting shown groups alone
    // could take away the very box that brings hidden groups back.
    for (const DuplicateGroup& group : groups) {
        if (!group.onOneAlbum())
            ++split.acrossAlbums;
    }
    return split;
}

// Lays the user's swaps and exclusions over the rules' choices, giving one entry per winner in the
// same order. The winners passed in are left as they are, so the result can be worked out afresh
// after each change.
std::vector<ShownPair> ShownPair::of(const std::vector<ClearWinner>& winners,
                                     const std::map<std::string, int64_t>& swapped,
                                     const std::set<std::string>& leftOut)
{
    std::vector<ShownPair> shown;
    for (const ClearWinner& winner : winners) {
        ShownPair pair{winner, false, !leftOut.count(winner.id())};
        const auto kept = swapped.find(winner.id());
        // The map holds the track to keep, so the pair is turned round only when that track is the
        // one about to be removed. If the rules keep 5 and remove 7 and the stored id is 7, the
        // result keeps 7 and removes 5. Should the rules later keep 7 themselves, the ids no
        // longer match and the pair stands unturned and unmarked.
        if (kept != swapped.end() && kept->second == winner.remove.track.id) {
            std::swap(pair.pair.keep, pair.pair.remove);
            pair.pair.reason = "Swapped by hand";
            pair.swapped = true;
        }
        shown.push_back(std::move(pair));
    }
    return shown;
}

// Zero takes the plural, "Remove 0 Copies". Larger numbers are grouped the way the user's locale
// does it, so 1234 reads "Remove 1,234 Copies" in US English.
QString removeTitle(int64_t count)
{
    if (count == 1)
        return QStringLiteral("Remove 1 Copy");
    return QStringLiteral("Remove ") + QLocale().toString(qlonglong(count)) + QStringLiteral(" Copies");
}

// ---- Rules pane ---------------------------------------------------------------------------

QString ClearWinnerRulesPane::ruleTitle(ClearWinnerRules::Rule rule)
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a rule is added. Until it has a case, such a rule gets an empty title.
    switch (rule) {
    case ClearWinnerRules::Rule::format:
        return QStringLiteral("Better format");
    case ClearWinnerRules::Rule::bitrate:
        return QStringLiteral("Higher bitrate");
    case ClearWinnerRules::Rule::source:
        return QStringLiteral("Better source");
    }
    return {};
}

namespace {

QString ruleExplanation(ClearWinnerRules::Rule rule)
{
    return rule == ClearWinnerRules::Rule::bitrate ? QStringLiteral("When both are one format")
                                                   : QStringLiteral("In the order below");
}

// A short list of the pane: the panel's tint shows through it, and it is as tall as its rows, so
// the pane scrolls as a whole rather than each list in its own slot. No style sheet: one on an
// item view makes the style draw its check boxes as filled squares, ticked or not.
QListWidget* sectionList(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // A drag reorders rows within its own list, so a format can't end up among the sources. The
    // pane hears of the new order through the list model's rowsMoved.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFrameShape(QFrame::NoFrame);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->viewport()->setAutoFillBackground(false);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return list;
}

// Makes `list` exactly as tall as its rows.
void fitToRows(QListWidget* list)
{
    // Adds the frame at top and bottom to the row heights: three rows of 20 pixels with no frame
    // give 60. The height is fixed and the scroll bars are off, so this has to run again whenever
    // the rows change, or the last ones would be cut off.
    int height = 2 * list->frameWidth();
    for (int i = 0; i < list->count(); ++i)
        height += list->sizeHintForRow(i);
    list->setFixedHeight(height);
}

// Reads the stored keys in their present order. The visible text won't do, as it carries a number
// and a display name that can't be turned back into the key.
QStringList rowKeys(QListWidget* list)
{
    QStringList keys;
    for (int i = 0; i < list->count(); ++i)
        keys << list->item(i)->data(Qt::UserRole).toString();
    return keys;
}

}

// Changes the wording on screen alone. The row keeps the bare format name as its key, so this text
// can be reworded without touching the stored rules.
QString ClearWinnerRulesPane::formatText(const std::string& format)
{
    if (format == "Lossless")
        return QStringLiteral("Lossless (ALAC, FLAC, WAV, AIFF)");
    if (format == "Other")
        return QStringLiteral("Anything else");
    return text(format);
}

// The pane may list fewer places than the rules store, so the shown ones go first in their new
// order and the others follow in their old order, and none is lost. Stored A, B, C, D with C, A
// shown gives C, A, B, D.
ClearWinnerRules ClearWinnerRulesPane::withPlaces(const ClearWinnerRules& rules,
                                                  const std::vector<std::string>& shownOrder)
{
    ClearWinnerRules changed = rules;
    changed.places = shownOrder;
    for (const std::string& place : rules.places) {
        if (std::find(shownOrder.begin(), shownOrder.end(), place) == shownOrder.end())
            changed.places.push_back(place);
    }
    return changed;
}

ClearWinnerRulesPane::ClearWinnerRulesPane(const CleanupViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setFixedWidth(300);
    Look::tintSidePanel(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* explanation = small(
        QStringLiteral("Two copies of a song, and a rule that picks one. The rules are tried in order; the first that "
                       "tells the copies apart decides. A pair none of them can tell apart waits in One by One, as "
                       "does a pair on one album numbered as two different tracks."),
        this);
    explanation->setContentsMargins(16, 12, 16, 0);
    column->addWidget(explanation);

    // Each list goes into the column in the order of the calls below. One handler serves all three
    // and tells them apart by pointer, so the inner lambda captures the list by value; it lives on
    // after this constructor, while the outer one, which captures by reference, does not.
    auto section = [&](const QString& title) {
        auto* heading = Look::label(title, 11, QFont::DemiBold, true, this);
        heading->setContentsMargins(16, 10, 16, 2);
        column->addWidget(heading);
        QListWidget* list = sectionList(this);
        column->addWidget(list);
        connect(list->model(), &QAbstractItemModel::rowsMoved, this, [this, list] { rowsMoved(list); });
        return list;
    };
    rules_ = section(QStringLiteral("Rules"));
    formats_ = section(QStringLiteral("Formats, best first"));
    places_ = section(QStringLiteral("Sources, best first"));
    // itemChanged reports a change to an item's data, not just a tick, so the handler reads the
    // check state as it now is and applies it to a fresh copy of the rules. `off` holds the rules
    // that are switched off, which is why ticking erases and unticking inserts.
    connect(rules_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (refreshing_)
            return;
        ClearWinnerRules rules = uses_.cleanup.rulesInForce();
        const auto rule = ClearWinnerRules::ruleFromName(item->data(Qt::UserRole).toString().toStdString());
        if (!rule)
            return;
        if (item->checkState() == Qt::Checked)
            rules.off.erase(*rule);
        else
            rules.off.insert(*rule);
        uses_.cleanup.setClearWinnerRules(rules);
    });

    acrossAlbums_ = new QCheckBox(QStringLiteral("The same song on different albums"), this);
    acrossAlbums_->setToolTip(QStringLiteral(
        "Off, they aren't counted as duplicates, here or in One by One, and both albums stay whole."));
    auto* acrossRow = new QVBoxLayout();
    acrossRow->setContentsMargins(16, 12, 16, 12);
    acrossRow->setSpacing(1);
    acrossRow->addWidget(acrossAlbums_);
    acrossRow->addWidget(small(QStringLiteral("Off, they aren't counted as duplicates, here or in One by One, and "
                                              "both albums stay whole."),
                               this));
    column->addLayout(acrossRow);
    column->addStretch(1);
    connect(acrossAlbums_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() sets this box from the stored rules, and setChecked emits toggled when the
        // value changes. Without this check, drawing the rules would write them back.
        if (refreshing_)
            return;
        ClearWinnerRules rules = uses_.cleanup.rulesInForce();
        rules.acrossAlbums = on;
        uses_.cleanup.setClearWinnerRules(rules);
    });
    // The rules can also be changed elsewhere, as by the check box in One by One, so the pane
    // redraws from the controller's signal rather than from its own handlers. The direct call
    // after it does the first fill.
    connect(&uses_.cleanup, &CleanupController::clearWinnerRulesChanged, this, &ClearWinnerRulesPane::refresh);
    refresh();
}

// Collects the places that can matter to a pair, so the Sources list isn't filled with ones no
// pair has. A group of three copies adds nothing here, even if its copies come from places not
// seen in a pair.
void ClearWinnerRulesPane::setGroups(const std::vector<DuplicateGroup>& groups)
{
    present_.clear();
    for (const DuplicateGroup& group : groups) {
        if (group.copies.size() != 2)
            continue;
        for (const DuplicateGroup::Copy& copy : group.copies)
            present_.insert(copy.places.begin(), copy.places.end());
    }
    refresh();
}

void ClearWinnerRulesPane::refresh()
{
    // Tells the handlers that changes from here on come from the redraw and not from the user. It
    // has to be cleared at the end, or later edits would be ignored, so a return added in between
    // must clear it too.
    refreshing_ = true;
    const ClearWinnerRules rules = uses_.cleanup.rulesInForce();
    auto numbered = [](int position, const QString& title) {
        return QString::number(position) + QStringLiteral(". ") + title;
    };
    // The position is part of each row's text, so a moved row can't just stay where it was
    // dropped: the lists are emptied and rebuilt, with index 0 shown as "1. ". Emptying a list
    // deletes its items, so no item pointer may be kept across a refresh.
    rules_->clear();
    for (size_t i = 0; i < rules.order.size(); ++i) {
        const auto rule = rules.order[i];
        auto* item = new QListWidgetItem(numbered(int(i) + 1, ruleTitle(rule)) + QStringLiteral("\n") + ruleExplanation(rule));
        item->setData(Qt::UserRole, text(ClearWinnerRules::ruleName(rule)));
        // The flags, check state and other data are set before addItem, since an item that isn't
        // in a list yet sends no itemChanged.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(rules.off.count(rule) ? Qt::Unchecked : Qt::Checked);
        item->setIcon(Symbols::icon(QStringLiteral("line.3.horizontal")));
        rules_->addItem(item);
    }
    formats_->clear();
    for (size_t i = 0; i < rules.formats.size(); ++i) {
        auto* item = new QListWidgetItem(numbered(int(i) + 1, formatText(rules.formats[i])));
        item->setData(Qt::UserRole, text(rules.formats[i]));
        item->setIcon(Symbols::icon(QStringLiteral("line.3.horizontal")));
        formats_->addItem(item);
    }
    places_->clear();
    // Ranks just the places found by the last setGroups. During the constructor's own refresh,
    // present_ is still empty.
    ranked_ = rules.rankedPlaces(present_);
    for (size_t i = 0; i < ranked_.size(); ++i) {
        QString line = numbered(int(i) + 1, text(ClearWinnerRules::placeName(ranked_[i])));
        if (auto path = ClearWinnerRules::placePath(ranked_[i]))
            line += QStringLiteral("\n") + text(*path);
        auto* item = new QListWidgetItem(line);
        item->setData(Qt::UserRole, text(ranked_[i]));
        item->setIcon(Symbols::icon(QStringLiteral("line.3.horizontal")));
        places_->addItem(item);
    }
    acrossAlbums_->setChecked(rules.acrossAlbums);
    // Done once the three lists are filled, since the height is taken from the rows in them.
    for (QListWidget* list : {rules_, formats_, places_})
        fitToRows(list);
    refreshing_ = false;
}

// Rebuilds one part of the rules from the rows as they now stand. Rules and formats replace the
// stored order outright, while sources go through withPlaces because some may not be listed. The
// write is queued until the model has finished reporting the move: changed rules bring a refresh,
// and that clears the list whose rows are moving.
void ClearWinnerRulesPane::rowsMoved(QListWidget* list)
{
    if (refreshing_)
        return;
    ClearWinnerRules rules = uses_.cleanup.rulesInForce();
    const QStringList keys = rowKeys(list);
    if (list == rules_) {
        rules.order.clear();
        for (const QString& key : keys) {
            // A key that names no known rule is dropped from the order instead of being stored as
            // something else.
            if (auto rule = ClearWinnerRules::ruleFromName(key.toStdString()))
                rules.order.push_back(*rule);
        }
    } else if (list == formats_) {
        rules.formats.clear();
        for (const QString& key : keys)
            rules.formats.push_back(key.toStdString());
    } else {
        std::vector<std::string> order;
        for (const QString& key : keys)
            order.push_back(key.toStdString());
        rules = withPlaces(rules, order);
    }
    // The rows are drawn afresh from the stored rules, numbered anew.
    QMetaObject::invokeMethod(
        this, [this, rules] { uses_.cleanup.setClearWinnerRules(rules); }, Qt::QueuedConnection);
}

// ---- Clear winners ------------------------------------------------------------------------

namespace {

// The bitrate is added for lossy formats that have one, as in "MP3 320 kbps". A lossless track, or
// one whose bitrate is zero, shows its format alone.
QString kindWithBitrate(const Track& track)
{
    if (track.bitrate > 0 && !DuplicateGroup::isLosslessFormat(track.format))
        return text(track.format) + QStringLiteral(" ") + QString::number(track.bitrate) + QStringLiteral(" kbps");
    return text(track.format);
}

// Draws one side of a pair: a play button beside title, album and facts. `removing` changes
// nothing but the title's shade, which is the secondary one for the copy that goes.
QWidget* copyView(const CleanupViewUses& uses, const DuplicateGroup::Copy& copy, bool removing, QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* play = new QToolButton(view);
    play->setAutoRaise(true);
    play->setIcon(Symbols::icon(QStringLiteral("play.circle")));
    play->setToolTip(QStringLiteral("Play this copy"));
    // The track is copied into the handler because `copy` is a reference that may be gone by the
    // time of a click. With no player the click does nothing.
    QObject::connect(play, &QToolButton::clicked, view, [&playback = uses.playback, track = copy.track] {
        if (playback.player())
            playback.player()->play({track}, 0);
    });
    row->addWidget(play, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(1);
    const Track& track = copy.track;
    // A track without an artist of its own shows the group artist instead.
    auto* title = Look::label(text(track.title) + QStringLiteral(" \u2014 ") + text(track.artist.empty() ? track.groupArtist : track.artist),
                              13, QFont::DemiBold, removing, view);
    lines->addWidget(title);
    QString album = track.album.empty() ? QStringLiteral("Unknown Album") : text(track.album);
    if (track.year)
        album += QStringLiteral(" \u00B7 ") + QString::number(*track.year);
    lines->addWidget(small(album, view));
    QStringList parts;
    if (const QString kind = kindWithBitrate(track); !kind.isEmpty())
        parts << kind;
    if (const QString length = Format::time(track.duration); !length.isEmpty())
        parts << length;
    // The two lists are filled side by side: short names for the line itself, full paths for its
    // tooltip. A place without a path repeats its name there, so the tooltip has one line for each
    // name.
    QStringList names, tips;
    for (const std::string& place : copy.places) {
        names << text(ClearWinnerRules::placeName(place));
        tips << text(ClearWinnerRules::placePath(place).value_or(ClearWinnerRules::placeName(place)));
    }
    if (!names.isEmpty())
        parts << names.join(QStringLiteral(", "));
    auto* facts = small(parts.join(QStringLiteral(" \u00B7 ")), view);
    facts->setToolTip(tips.join(QStringLiteral("\n")));
    lines->addWidget(facts);
    row->addLayout(lines, 1);
    view->setMinimumWidth(120);
    return view;
}

// Builds a row for one pair as it stands after swaps: the check box, the copy to keep, the swap
// button with the reason, and the copy to remove. The row holds no state of its own; its controls
// write to the controller, and the view then draws new rows.
QWidget* pairRow(const CleanupViewUses& uses, const ShownPair& shown, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(10);
    auto* include = new QCheckBox(row);
    include->setAccessibleName(QStringLiteral("Include"));
    // The tick is set before toggled is connected, so building a row writes nothing to the
    // controller. That matters because rows are built again on each refresh.
    include->setChecked(shown.included);
    include->setToolTip(shown.included ? QStringLiteral("Leave this pair for One by One")
                                       : QStringLiteral("Remove the copy on the right with the rest"));
    const std::string id = shown.pair.id();
    QObject::connect(include, &QCheckBox::toggled, row, [&cleanup = uses.cleanup, id](bool on) {
        // The set is read at the moment of the click, not when the row was built, so the ids of
        // other pairs changed meanwhile are kept when the whole set is written back.
        std::set<std::string> leftOut = cleanup.clearWinnersLeftOut();
        if (on)
            leftOut.erase(id);
        else
            leftOut.insert(id);
        cleanup.setClearWinnersLeftOut(std::move(leftOut));
    });
    line->addWidget(include, 0, Qt::AlignTop);
    line->addWidget(copyView(uses, shown.pair.keep, false, row), 1);
    auto* middle = new QWidget(row);
    // A fixed middle leaves the two copies equal shares of the remaining width, so they line up
    // from row to row. ClearWinnersView puts the same 150 between its headings, and the two
    // numbers have to change together.
    middle->setFixedWidth(150);
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(0, 0, 0, 0);
    middleColumn->setSpacing(3);
    auto* swap = new QPushButton(middle);
    swap->setIcon(Symbols::icon(QStringLiteral("arrow.left.arrow.right")));
    swap->setToolTip(QStringLiteral("Keep the other copy"));
    swap->setFixedWidth(44);
    // The copy the user keeps is stored, not a toggle of the rules' choice, so a later change
    // of the rules never turns it back.
    QObject::connect(swap, &QPushButton::clicked, row, [&cleanup = uses.cleanup, id, keep = shown.pair.remove.track.id] {
        // `keep` is whichever copy stands on the right now, so a second click undoes the first. If
        // the rules keep 5 and remove 7, the first click stores 7 and the row turns round; the
        // next stores 5, which isn't the copy the rules remove, so the pair is drawn unturned
        // again. The entry stays in the map either way.
        auto swapped = cleanup.clearWinnersSwapped();
        swapped[id] = keep;
        cleanup.setClearWinnersSwapped(std::move(swapped));
    });
    middleColumn->addWidget(swap, 0, Qt::AlignHCenter);
    auto* reason = small(text(shown.pair.reason), middle, !shown.swapped);
    reason->setAlignment(Qt::AlignHCenter);
    if (shown.swapped)
        reason->setStyleSheet(QStringLiteral("color: orange;"));
    middleColumn->addWidget(reason);
    line->addWidget(middle);
    line->addWidget(copyView(uses, shown.pair.remove, true, row), 1);
    // A left-out pair is faded but not disabled, so its box can still be ticked to bring it back.
    auto* effect = shown.included ? nullptr : new QGraphicsOpacityEffect(row);
    if (effect) {
        effect->setOpacity(0.4);
        row->setGraphicsEffect(effect);
    }
    return row;
}

}

// Swaps are counted over all pairs, left out or not, while the number to remove and the bytes
// freed cover the included ones. With three pairs, one left out, and the other two removing a 5 MB
// file and a 6 MB clone, it reports 2 to remove, 5 MB freed and 1 left for One by One.
QString ClearWinnersView::summary(const std::vector<ShownPair>& shown)
{
    int64_t included = 0;
    int64_t swapped = 0;
    int64_t freed = 0;
    for (const ShownPair& pair : shown) {
        swapped += pair.swapped ? 1 : 0;
        if (!pair.included)
            continue;
        ++included;
        // A clone shares its disk blocks with the original file, so removing it frees nothing and
        // its size would overstate the total.
        if (!pair.pair.remove.track.cloned)
            freed += pair.pair.remove.track.size;
    }
    const QLocale locale;
    QString first = locale.toString(qlonglong(included)) + QStringLiteral(" to remove");
    if (freed > 0)
        first += QStringLiteral(", freeing ") + Format::bytes(freed);
    QStringList parts{first};
    if (swapped > 0)
        parts << locale.toString(qlonglong(swapped)) + QStringLiteral(" swapped");
    if (int64_t(shown.size()) > included)
        parts << locale.toString(qlonglong(int64_t(shown.size()) - included)) + QStringLiteral(" left for One by One");
    return parts.join(QStringLiteral(" \u00B7 "));
}

ClearWinnersView::ClearWinnersView(const CleanupViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rulesPane_ = new ClearWinnerRulesPane(uses, this);
    row->addWidget(rulesPane_);
    row->addWidget(Look::divider(this));
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    row->addLayout(column, 1);

    auto* headings = new QHBoxLayout();
    headings->setContentsMargins(18, 10, 18, 4);
    headings->setSpacing(10);
    // Makes room for the check box at the left of each row, so that "Keep" starts about where the
    // kept copies do.
    headings->addSpacing(16);
    headings->addWidget(Look::label(QStringLiteral("Keep"), 11, QFont::DemiBold, true, this), 1);
    headings->addSpacing(150);
    headings->addWidget(Look::label(QStringLiteral("Remove"), 11, QFont::DemiBold, true, this), 1);
    column->addLayout(headings);

    listStack_ = new QStackedLayout();
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    listStack_->addWidget(list_);
    // Rows are made from an index into pairs_, so pairs_ must match the ids last given to reset in
    // both order and number. refresh() keeps them in step.
    rows_ = new LazyRows(list_, [this](size_t i, QWidget* parent) { return pairRow(uses_, pairs_[i], parent); });
    auto* empty = new UnavailableView(QStringLiteral("scalemass"), QStringLiteral("No Clear Winners"), this);
    empty->setDescription(QStringLiteral("No pair of copies is told apart by the rules as they stand. Turn one on, or "
                                         "look at them One by One."));
    // Added second, so it has index 1 in the stack; refresh() picks the page by that number.
    listStack_->addWidget(empty);
    column->addLayout(listStack_, 1);
    column->addWidget(Look::divider(this, Qt::Horizontal));

    bar_ = new FixBar(this);
    column->addWidget(bar_);

    connect(bar_->button(), &QPushButton::clicked, this, [this] {
        const auto pairs = included();
        // Sent before the box opens, because exec() doesn't return until the box is closed.
        emit confirming();
        QMessageBox box(QMessageBox::Warning, removeTitle(int64_t(pairs.size())) + QStringLiteral("?"),
                        QStringLiteral("Each goes to the Trash from Folvia's store, and its playlists and plays move "
                                       "to the copy kept. If one turns up in a later import, Folvia leaves it out. "
                                       "Your original files aren't touched."),
                        QMessageBox::Cancel, this);
        QPushButton* destructive = box.addButton(removeTitle(int64_t(pairs.size())), QMessageBox::DestructiveRole);
        box.exec();
        // Cancel, Escape and closing the box all leave some other button as the clicked one, so
        // nothing is removed unless this very button was pressed.
        if (box.clickedButton() == destructive)
            confirm();
    });
    // Swaps, left-out pairs and progress are read from the controller on each redraw, so their
    // signals lead straight to refresh(). A change of the rules needs new winners, and those come
    // through setData.
    connect(&uses_.cleanup, &CleanupController::clearWinnersSwappedChanged, this, &ClearWinnersView::refresh);
    connect(&uses_.cleanup, &CleanupController::clearWinnersLeftOutChanged, this, &ClearWinnersView::refresh);
    connect(&uses_.cleanup, &CleanupController::clearWinnersProgressChanged, this, &ClearWinnersView::refresh);
    refresh();
}

void ClearWinnersView::setData(const std::vector<ClearWinner>& winners, const std::vector<DuplicateGroup>& groups)
{
    // Kept just as the rules chose them. Swaps are laid over them in shown() each time, so a swap
    // can be drawn, or undone, without splitting the groups again.
    winners_ = winners;
    rulesPane_->setGroups(groups);
    refresh();
}

std::vector<ShownPair> ClearWinnersView::shown() const
{
    return ShownPair::of(winners_, uses_.cleanup.clearWinnersSwapped(), uses_.cleanup.clearWinnersLeftOut());
}

// The pairs come back with swaps already applied, so `remove` is the copy the user wants gone and
// not necessarily the one the rules picked.
std::vector<ClearWinner> ClearWinnersView::included() const
{
    std::vector<ClearWinner> pairs;
    for (const ShownPair& pair : shown()) {
        if (pair.included)
            pairs.push_back(pair.pair);
    }
    return pairs;
}

// Removes at once, without asking. The question belongs to the button's handler, which calls this
// after the user agrees, so another caller has to do its own asking.
void ClearWinnersView::confirm()
{
    uses_.cleanup.removeClearWinners(included());
}

void ClearWinnersView::refresh()
{
    // Replaced before rows_->reset, since the row maker looks up pairs_ by index and would
    // otherwise draw old pairs under new ids.
    pairs_ = shown();
    const std::vector<ShownPair>& pairs = pairs_;
    std::vector<QString> ids;
    for (const ShownPair& pair : pairs)
        ids.push_back(text(pair.pair.id()));
    rows_->reset(ids);
    listStack_->setCurrentIndex(pairs.empty() ? 1 : 0);

    // The button counts ticked pairs, not rows. With every pair left out, the list is still full
    // but the button reads zero and is disabled.
    int64_t includedCount = 0;
    for (const ShownPair& pair : pairs)
        includedCount += pair.included ? 1 : 0;
    bar_->summary()->setText(summary(pairs));
    bar_->button()->setText(removeTitle(includedCount) + QStringLiteral("\u2026"));
    bar_->button()->setEnabled(includedCount > 0);
    bar_->showProgress(uses_.cleanup.clearWinnersProgress(), QStringLiteral("Removing"));
}

QLabel* ClearWinnersView::summaryLabel() const { return bar_->summary(); }

QPushButton* ClearWinnersView::removeButton() const { return bar_->button(); }

QProgressBar* ClearWinnersView::progressBar() const { return bar_->progressBar(); }

QLabel* ClearWinnersView::progressLabel() const { return bar_->progressLabel(); }

// ---- One by One ---------------------------------------------------------------------------

QString CopyCard::kind(const Track& track)
{
    // Lossy tracks show their bitrate, as in "AAC · 256 kbps". Lossless ones, and lossy ones with
    // no known bitrate, fall through to the sample rate, and with neither the format stands alone.
    if (track.bitrate > 0 && !DuplicateGroup::isLosslessFormat(track.format))
        return text(track.format) + QStringLiteral(" \u00B7 ") + QString::number(track.bitrate) + QStringLiteral(" kbps");
    if (track.sampleRate <= 0)
        return text(track.format);
    // The 'g' format drops trailing zeros, so 44100 gives "44.1" but 48000 gives a bare "48"; the
    // step below adds ".0" to make it "48.0 kHz".
    QString rate = QString::number(track.sampleRate / 1000.0, 'g', 15);
    if (!rate.contains('.'))
        rate += QStringLiteral(".0");
    return text(track.format) + QStringLiteral(" \u00B7 ") + rate + QStringLiteral(" kHz");
}

// Lays out the facts, which stay the same for the card's life. The badge, tick, border and note
// are left blank here and come from set(), which the owner must call before the card makes sense.
CopyCard::CopyCard(const CleanupViewUses& uses, const DuplicateGroup::Copy& copy, QWidget* parent)
    : QFrame(parent), copy_(copy)
{
    setObjectName(QStringLiteral("copyCard"));
    setMinimumWidth(230);
    setMaximumWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    ArtworkView::Options cover;
    cover.artPath = copy.track.storePath;
    cover.artist = copy.track.groupArtist;
    cover.album = copy.track.album;
    cover.side = 50;
    cover.cornerRadius = 5;
    header->addWidget(new ArtworkView(uses.covers, cover, this));
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    names->addWidget(Look::label(copy.track.album.empty() ? QStringLiteral("Unknown Album") : text(copy.track.album), 13,
                                 QFont::DemiBold, false, this));
    names->addWidget(small(copy.track.year ? QString::number(*copy.track.year) : QString(), this));
    header->addLayout(names, 1);
    badge_ = new QLabel(this);
    badge_->setContentsMargins(7, 2, 7, 2);
    header->addWidget(badge_, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* facts = new QGridLayout();
    facts->setHorizontalSpacing(10);
    facts->setVerticalSpacing(4);
    const QString size = Format::bytes(copy.track.size) + (copy.track.cloned ? QStringLiteral(" (a clone)") : QString());
    const QString playlists =
        copy.playlists.empty() ? QStringLiteral("\u2014") : [&] {
            QStringList all;
            for (const std::string& name : copy.playlists)
                all << text(name);
            return all.join(QStringLiteral(", "));
        }();
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("Kind"), kind(copy.track)},
        {QStringLiteral("Length"), Format::time(copy.track.duration)},
        {QStringLiteral("Size"), size},
        {QStringLiteral("Plays"), QLocale().toString(copy.track.playCount)},
        {QStringLiteral("Playlists"), playlists},
        {QStringLiteral("From"), text(copy.source)},
    };
    // The bold row is chosen by position, so a row put ahead of Kind would take over the emphasis.
    for (size_t i = 0; i < rows.size(); ++i) {
        facts->addWidget(Look::label(rows[i].first, 12, QFont::Normal, true, this), int(i), 0);
        facts->addWidget(Look::label(rows[i].second, 12, i == 0 ? QFont::DemiBold : QFont::Normal, false, this), int(i), 1);
    }
    facts->setColumnStretch(1, 1);
    column->addLayout(facts);
    column->addWidget(Look::divider(this, Qt::Horizontal));

    auto* actions = new QHBoxLayout();
    auto* play = new QToolButton(this);
    play->setIcon(Symbols::icon(QStringLiteral("play.fill")));
    play->setToolTip(QStringLiteral("Play this copy"));
    connect(play, &QToolButton::clicked, this, [&playback = uses.playback, track = copy.track] {
        if (playback.player())
            playback.player()->play({track}, 0);
    });
    actions->addWidget(play);
    actions->addStretch(1);
    removeBox_ = new QCheckBox(QStringLiteral("Remove"), this);
    QFont bold = removeBox_->font();
    bold.setWeight(QFont::DemiBold);
    removeBox_->setFont(bold);
    // The card just passes the tick on and doesn't restyle itself. Its owner updates the set of
    // copies to remove and answers with set() on all the cards.
    connect(removeBox_, &QCheckBox::toggled, this, &CopyCard::removingChanged);
    actions->addWidget(removeBox_);
    column->addLayout(actions);
    note_ = small(QString(), this);
    column->addWidget(note_);
}

void CopyCard::set(bool isKeeper, bool removing, bool canRemove, const std::optional<QString>& note)
{
    // Without the blocker, setChecked would emit removingChanged, and the owner's handler would
    // start another refresh from inside the one that called this.
    const QSignalBlocker quiet(removeBox_);
    removeBox_->setChecked(removing);
    removeBox_->setEnabled(canRemove);
    badge_->setText(removing ? QStringLiteral("Remove") : QStringLiteral("Keep"));
    QFont font = badge_->font();
    font.setPixelSize(10);
    font.setWeight(QFont::Bold);
    badge_->setFont(font);
    // Three looks for two words: red for a copy to remove, the highlight colour for the keeper,
    // and grey for a copy that stays although it isn't the keeper, such as one on another album.
    if (removing)
        badge_->setStyleSheet(QStringLiteral("color: red; background: rgba(255,0,0,30); border-radius: 8px;"));
    else if (isKeeper)
        badge_->setStyleSheet(QStringLiteral("color: white; background: palette(highlight); border-radius: 8px;"));
    else
        badge_->setStyleSheet(QStringLiteral("background: rgba(128,128,128,18); border-radius: 8px;"));
    // The name in the selector keeps the border on the card itself; a bare rule would be passed
    // down to the labels and buttons inside it.
    setStyleSheet(isKeeper && !removing
                      ? QStringLiteral("#copyCard { border: 2px solid palette(highlight); border-radius: 12px; }")
                      : QStringLiteral("#copyCard { border: 1px solid rgba(128,128,128,40); border-radius: 12px; }"));
    note_->setVisible(note.has_value());
    note_->setText(note.value_or(QString()));
}

QString DuplicateDetail::caption(const DuplicateGroup& group)
{
    if (group.onOneAlbum())
        return QString::number(group.copies.size()) + QStringLiteral(" copies on one album \u00B7 same artist and title");
    // Copies are gathered by album key in a set, so two on one album count once: three copies over
    // two albums give "On 2 albums".
    std::set<std::string> albums;
    for (const DuplicateGroup::Copy& copy : group.copies)
        albums.insert(DuplicateGroup::albumKey(copy));
    return QStringLiteral("On ") + QString::number(albums.size()) + QStringLiteral(" albums \u00B7 same artist and title, lengths within 2 seconds");
}

namespace {

// Asks a smaller group, made of just the copies that stay, for its keeper. With copies 1, 2 and 3
// and 1 ticked, the choice is between 2 and 3, so the answer can't be a copy about to be removed.
std::optional<DuplicateGroup::Copy> keeperOf(const DuplicateGroup& group, const std::set<int64_t>& removing)
{
    DuplicateGroup left;
    for (const DuplicateGroup::Copy& copy : group.copies) {
        if (!removing.count(copy.track.id))
            left.copies.push_back(copy);
    }
    return left.keeper();
}

}

// Tells in words what the Remove button would do with the present ticks: the space freed, which
// playlists switch and to what format, and what a later import does. It depends on its arguments
// alone, so it can be called again after each tick.
QString DuplicateDetail::explanation(const DuplicateGroup& group, const std::set<int64_t>& removing)
{
    std::vector<const DuplicateGroup::Copy*> ticked;
    for (const DuplicateGroup::Copy& copy : group.copies) {
        if (removing.count(copy.track.id))
            ticked.push_back(&copy);
    }
    const auto keeper = keeperOf(group, removing);
    if (ticked.empty() || !keeper)
        return QStringLiteral("Nothing's ticked, so nothing changes.");
    const bool one = ticked.size() == 1;
    // Chooses the wording by the number of ticked copies. The playlist sentence goes by the number
    // of playlists instead, as one copy can be on several.
    auto pick = [one](const char* single, const char* many) { return QString::fromUtf8(one ? single : many); };

    int64_t freed = 0;
    // A set, so a playlist that holds two of the ticked copies is named once.
    std::set<std::string> playlists;
    for (const DuplicateGroup::Copy* copy : ticked) {
        if (!copy->track.cloned)
            freed += copy->track.size;
        playlists.insert(copy->playlists.begin(), copy->playlists.end());
    }
    QStringList sentences;
    // Clones add nothing to the sum, so it stays at zero when all the ticked copies are clones,
    // and the other sentence is used. One real file among them is enough for this one.
    if (freed >= 1) {
        sentences << QStringLiteral("Removing ") + pick("it", "them") + QStringLiteral(" frees ") + Format::bytes(freed) + QStringLiteral(" in Folvia's store (the file") + pick(" goes", "s go") + QStringLiteral(" to the Trash).");
    } else {
        sentences << QStringLiteral("Removing ") + pick("it", "them") + QStringLiteral(" frees no disk space: ") + pick("it shares", "they share") + QStringLiteral(" ") + pick("its", "their") + QStringLiteral(" blocks with the original") + pick("", "s") + QStringLiteral(". Folvia's cop") + pick("y goes", "ies go") + QStringLiteral(" to the Trash.");
    }
    if (!playlists.empty()) {
        QStringList names;
        for (const std::string& name : playlists)
            names << text(name);
        const QString format = text(keeper->track.format);
        if (names.size() == 1)
            sentences << QStringLiteral("Its playlist, ") + names.front() + QStringLiteral(", switches to the ") + format + QStringLiteral(" copy.");
        else
            sentences << QStringLiteral("Their playlists, ") + names.join(QStringLiteral(", ")) + QStringLiteral(", switch to the ") + format + QStringLiteral(" copy.");
    }
    sentences << QStringLiteral("If ") + pick("it turns", "they turn") + QStringLiteral(" up in a later import, Folvia will recognize ") + pick("it", "them") + QStringLiteral(" and leave ") + pick("it", "them") + QStringLiteral(" out. The original files stay where they are.");
    return sentences.join(QStringLiteral(" "));
}

std::optional<QString> DuplicateDetail::note(const DuplicateGroup& group, const DuplicateGroup::Copy& copy)
{
    // This is the group's own keeper, chosen before any ticks, so the note stays put while the
    // user ticks and unticks. It is for a copy that neither is that keeper nor is removed by
    // default; the others get none.
    const auto keeper = group.keeper();
    if (!keeper || keeper->track.id == copy.track.id || group.removedByDefault(copy))
        return std::nullopt;
    return QStringLiteral("On a different album, so it's kept by default and that album stays whole.");
}

DuplicateDetail::DuplicateDetail(const CleanupViewUses& uses, DuplicateGroup group, std::function<void()> skip, QWidget* parent)
    : QWidget(parent), uses_(uses), group_(std::move(group))
{
    // Starts with the default choice ticked. From here on removing_ is the one record of the
    // ticks, and the cards are drawn from it. The parameter `group` has been moved from by now, so
    // the code reads group_.
    for (const DuplicateGroup::Copy& copy : group_.copies) {
        if (group_.removedByDefault(copy))
            removing_.insert(copy.track.id);
    }
    QVBoxLayout* column = Look::detailColumn(this);
    QWidget* content = column->parentWidget();
    const QString title = group_.copies.empty() ? QString() : text(group_.copies.front().track.title);
    column->addWidget(new DetailHeading(caption(group_), title, text(group_.artist()), content));
    auto* grid = new QGridLayout();
    grid->setSpacing(14);
    for (size_t i = 0; i < group_.copies.size(); ++i) {
        auto* card = new CopyCard(uses_, group_.copies[i], content);
        // The handler carries the track id, as removing_ holds ids and not card positions.
        connect(card, &CopyCard::removingChanged, this,
                [this, id = group_.copies[i].track.id](bool on) { setRemoving(id, on); });
        // Two cards to a row: the fourth, with i = 3, lands in row 1, column 1.
        grid->addWidget(card, int(i / 2), int(i % 2), Qt::AlignTop);
        // Filled in the order of group_.copies; refresh() uses one index for both.
        cards_.push_back(card);
    }
    // Column 2 holds no card and takes up the spare width, which keeps the cards together at the
    // left.
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
    explanation_ = Look::label(QString(), 12, QFont::Normal, true, content);
    explanation_->setMaximumWidth(760);
    column->addWidget(explanation_);
    // Both actions capture `this`, so they use removing_ as it is when the button is pressed, not
    // as it was when the row was built. refresh() comes after this because it writes to remove_
    // and explanation_.
    remove_ = addButtonRow(
        column, QStringLiteral("They're All Different"),
        [this] { uses_.cleanup.dismiss(QStringLiteral("duplicate"), {group_.id()}); }, std::move(skip), QString(),
        [this] { uses_.cleanup.removeDuplicates(group_, removing_); });
    refresh();
}

// One tick can change the other cards too, through the keeper and the limit on further ticks, so
// everything is refreshed and not just the card that sent it.
void DuplicateDetail::setRemoving(int64_t id, bool removing)
{
    if (removing)
        removing_.insert(id);
    else
        removing_.erase(id);
    refresh();
}

std::optional<DuplicateGroup::Copy> DuplicateDetail::keeper() const
{
    return keeperOf(group_, removing_);
}

void DuplicateDetail::refresh()
{
    const auto kept = keeper();
    const size_t ticked = removing_.size();
    for (size_t i = 0; i < cards_.size(); ++i) {
        const DuplicateGroup::Copy& copy = group_.copies[i];
        const bool removing = removing_.count(copy.track.id) > 0;
        // Keeps at least one copy. With two copies and one ticked, 1 + 1 < 2 is false, so the
        // other box is disabled; with three copies, 1 + 1 < 3 still allows a second tick. A ticked
        // box stays enabled so that it can be unticked.
        const bool canRemove = removing || ticked + 1 < group_.copies.size();
        cards_[i]->set(kept && kept->track.id == copy.track.id, removing, canRemove, note(group_, copy));
    }
    explanation_->setText(explanation(group_, removing_));
    remove_->setText(ticked == 1 ? QStringLiteral("Remove 1 Copy")
                                 : QStringLiteral("Remove ") + QString::number(ticked) + QStringLiteral(" Copies"));
    remove_->setEnabled(ticked > 0);
}

QString OneByOneDuplicates::heading(const std::vector<DuplicateGroup>& groups)
{
    if (groups.empty())
        return QStringLiteral("No duplicates");
    // Groups with nothing removable are reported as being on different albums. Out of 5 groups
    // with 3 removable, the heading adds "3 to tidy" and "2 on different albums"; a part that
    // would be zero is left out.
    const int64_t tidy = std::count_if(groups.begin(), groups.end(), [](const DuplicateGroup& g) { return g.hasRemovable(); });
    QStringList parts{QStringLiteral("Probably the same song")};
    if (tidy > 0)
        parts << QLocale().toString(qlonglong(tidy)) + QStringLiteral(" to tidy");
    if (tidy < int64_t(groups.size()))
        parts << QString::number(int64_t(groups.size()) - tidy) + QStringLiteral(" on different albums");
    return parts.join(QStringLiteral(" \u00B7 "));
}

FoundRow::Content OneByOneDuplicates::row(const DuplicateGroup& group)
{
    QStringList formats;
    for (const DuplicateGroup::Copy& copy : group.copies)
        formats << text(copy.track.format);
    // The id goes first as the row's key, and makeDetail compares it in the same text form to find
    // the group again.
    return {text(group.id()), group.copies.empty() ? QString() : text(group.copies.front().track.title),
            QString::number(group.copies.size()),
            text(group.artist()) + QStringLiteral(" \u00B7 ") + formats.join(QStringLiteral(", "))};
}

OneByOneDuplicates::OneByOneDuplicates(const CleanupViewUses& uses, QWidget* parent) : FindingsTab(parent), uses_(uses)
{
    acrossBox_ = new QCheckBox(this);
    QFont font = acrossBox_->font();
    font.setPixelSize(11);
    acrossBox_->setFont(font);
    acrossBox_->setToolTip(QStringLiteral("The same song on different albums. Both are kept unless you remove one, so "
                                          "they're hidden unless you ask."));
    connect(acrossBox_, &QCheckBox::toggled, this, [this](bool on) {
        ClearWinnerRules rules = uses_.cleanup.rulesInForce();
        // Stops when the stored rules already say the same, so a toggle that changes nothing
        // doesn't set off another round of redrawing.
        if (rules.acrossAlbums == on)
            return;
        rules.acrossAlbums = on;
        uses_.cleanup.setClearWinnerRules(rules);
    });
    list()->setAccessory(acrossBox_);
    // Puts the tab in its empty state, with the "No duplicates" heading and the box hidden, until
    // real groups arrive. The box must exist by now, as setGroups writes to it.
    setGroups({}, 0);
}

void OneByOneDuplicates::setGroups(const std::vector<DuplicateGroup>& groups, int acrossAlbums)
{
    groups_ = groups;
    {
        // The tick follows the stored rules, which the rules pane can change too, and blocking the
        // signal keeps this from looking like a click.
        const QSignalBlocker quiet(acrossBox_);
        acrossBox_->setChecked(uses_.cleanup.rulesInForce().acrossAlbums);
    }
    acrossBox_->setText(QStringLiteral("Different albums (") + QLocale().toString(acrossAlbums) + QStringLiteral(")"));
    // Shown whenever a found group spans albums, even if the rules hide such groups at the moment,
    // so the user can turn them on.
    acrossBox_->setVisible(acrossAlbums >= 1);
    std::vector<FoundRow::Content> rows;
    for (const DuplicateGroup& group : groups_)
        rows.push_back(row(group));
    showRows(heading(groups_), std::move(rows));
}

QWidget* OneByOneDuplicates::makeDetail(const QString& id)
{
    // Looks the group up among those last set, and returns null for an id that isn't there any
    // more. The detail view takes its own copy, so a later setGroups doesn't change a group that
    // is being looked at.
    for (const DuplicateGroup& group : groups_) {
        if (text(group.id()) == id)
            return new DuplicateDetail(uses_, group, [this] { skip(); });
    }
    return nullptr;
}

// ---- The tab ------------------------------------------------------------------------------

QString DuplicatesTab::phaseWord(Phase phase)
{
    return phase == Phase::oneByOne ? QStringLiteral("oneByOne") : QStringLiteral("clearWinners");
}

DuplicatesTab::DuplicatesTab(const CleanupViewUses& uses, QWidget* parent)
    : PhasedTab(uses, QStringLiteral("Duplicates"), CleanupView::duplicatesPhaseKey,
                {phaseWord(Phase::clearWinners), phaseWord(Phase::oneByOne)}, parent),
      uses_(uses)
{
    clearWinners_ = new ClearWinnersView(uses_, this);
    oneByOne_ = new OneByOneDuplicates(uses_, this);
    // The phase words above, the views added here and the titles in refresh() share one order,
    // clear winners and then one by one. A new phase has to go in the same place in all three.
    addPhaseView(clearWinners_);
    addPhaseView(oneByOne_);
    // Rules and left-out pairs can move a group from one phase to the other, so both need a new
    // split. A swap doesn't, and ClearWinnersView handles that signal by itself.
    connect(&uses_.cleanup, &CleanupController::clearWinnerRulesChanged, this, &DuplicatesTab::refresh);
    connect(&uses_.cleanup, &CleanupController::clearWinnersLeftOutChanged, this, &DuplicatesTab::refresh);
    refresh();
}

void DuplicatesTab::setFound(const CleanupFound& found)
{
    // The groups are kept whole, including those the rules hide, so a change of rules can be
    // applied without searching the library again. The reloading state ends last, once the new
    // rows are in place.
    groups_ = found.duplicates;
    refresh();
    setReloading(false);
}

void DuplicatesTab::refresh()
{
    const DuplicateSplit split = DuplicateSplit::of(groups_, uses_.cleanup.rulesInForce(), uses_.cleanup.clearWinnersLeftOut());
    const QLocale locale;
    // The first number is the winners still to be handled, not the rows in that list. With 10
    // winners and 2 left out it shows 8, and those 2 groups are counted under One by One.
    showPhaseTitles({QStringLiteral("Clear Winners ") + locale.toString(qlonglong(split.handled.size())),
                     QStringLiteral("One by One ") + locale.toString(qlonglong(split.oneByOne.size()))});
    // Without a group of exactly two copies there is nothing for the rules to decide, so the
    // header is hidden and One by One is shown below whatever phase is chosen.
    header()->setVisible(split.hasPairs);
    // Gets the left-out winners as well, which it draws faded. The groups passed are the shown
    // ones, so the rules pane doesn't offer sources that occur only in hidden groups.
    clearWinners_->setData(split.winners, split.shown);
    oneByOne_->setGroups(split.oneByOne, split.acrossAlbums);
    // The cast gives both branches of the conditional a common type, as the two views are
    // different classes.
    showPhaseView(split.hasPairs && phase() == Phase::clearWinners ? static_cast<QWidget*>(clearWinners_) : oneByOne_);
}

}
