/*
 * Builds the pane that edits one manifest and keeps it in step with the library, the drafts and
 * the phones. Ticks and checkboxes go through update(), which changes a copy of the current rules
 * and hands it to the phones controller as a draft; the controller's signal then leads back to
 * redraw(). load() reads the stored rules and the library in a task, rebuild() makes the tree from
 * them, and the redraw methods fill the widgets. The row delegate and the click filter both ask
 * the editor for its visible rows, so what is painted and what is clicked come from the same list.
 */
#include "sync/ui/ManifestEditor.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/phones/PhonesController.h"
#include "app/playlists/PlaylistsController.h"
#include "link/LinkServer.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/Collation.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

using ManifestTree::Node;
using ManifestTree::Tick;

// Shared by the row ticks and the icons of ticked playlists.
const QColor green(52, 168, 83);

// Only 1 takes the bare noun, so zero gives "0 songs". Grouping follows the user's locale: 1234
// becomes "1,234 songs" in English.
QString plural(int64_t n, const QString& noun, bool grouped)
{
    const QString number = grouped ? QLocale().toString(qlonglong(n)) : QString::number(n);
    return number + u' ' + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

// Where a row's parts lie: the disclosure, then the tick and the texts.
struct RowGeometry {
    QRect disclosure;
    QRect tick;
    // The x where the title starts, in the same coordinates as the two rectangles.
    int text = 0;
};

// Painting and hit testing both call this, so a change here moves the drawn parts and their click
// areas together. For a row starting at x 0 on level 1, the disclosure covers 34 to 45, the tick
// 52 to 67, and the text starts at 75.
RowGeometry geometry(const QRect& rect, int level)
{
    RowGeometry g;
    const int x = rect.left() + 14 + level * 20;
    g.disclosure = QRect(x, rect.top(), 12, rect.height());
    g.tick = QRect(x + 12 + 6, rect.center().y() - 8, 16, 16);
    g.text = g.tick.right() + 8;
    return g;
}

// Draws a check in a filled circle for a full tick, a white dash on a green disc for a partial
// one, and an empty ring for none. The fromPlaylist flag counts only when nothing is ticked: it
// swaps the ring for a gray check, telling that the song goes along by another rule.
void paintTick(QPainter& painter, const QRect& rect, Tick tick, bool fromPlaylist, const QColor& secondary)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn one pixel inside the rectangle, since half of the 1.3 wide pen falls outside the
    // ellipse's own edge.
    const QRectF circle = QRectF(rect).adjusted(1, 1, -1, -1);
    if (tick == Tick::none) {
        if (fromPlaylist) {
            Symbols::paint(painter, rect, QStringLiteral("checkmark.circle"), secondary);
        } else {
            painter.setPen(QPen(secondary, 1.3));
            painter.drawEllipse(circle);
        }
    } else if (tick == Tick::all) {
        Symbols::paint(painter, rect, QStringLiteral("checkmark.circle.fill"), green);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(circle.left() + 4, circle.center().y()), QPointF(circle.right() - 4, circle.center().y()));
    }
    painter.restore();
}

// The triangle points down for an open row and to the right for a closed one, placed around the
// rectangle's center.
void paintDisclosure(QPainter& painter, const QRect& rect, bool open, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QPointF c = QRectF(rect).center();
    QPainterPath path;
    if (open) {
        path.moveTo(c.x() - 4, c.y() - 2);
        path.lineTo(c.x() + 4, c.y() - 2);
        path.lineTo(c.x(), c.y() + 3);
    } else {
        path.moveTo(c.x() - 2, c.y() - 4);
        path.lineTo(c.x() + 3, c.y());
        path.lineTo(c.x() - 2, c.y() + 4);
    }
    path.closeSubpath();
    painter.drawPath(path);
    painter.restore();
}

// Draws the browser's rows from the editor's visible rows.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(ManifestEditor* editor, QObject* parent) : QStyledItemDelegate(parent), editor_(editor) {}

    // Looks the node up by row number on each paint, because the list item doesn't carry it. The
    // node pointers lead into the editor's tree and are good only until its next rebuild, so none
    // is kept after the call.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto rows = editor_->visibleRows();
        if (index.row() >= int(rows.size()))
            return;
        const auto [node, level] = rows[size_t(index.row())];
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // The style draws just the row's background. Left in place, the item's text would show
        // beneath the title drawn further down.
        base.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
        const QColor secondary = Look::secondary(option.palette);
        const RowGeometry g = geometry(option.rect, level);
        // A row without children draws no disclosure but keeps its space, so the ticks of one
        // level line up.
        if (!node->children.empty()) {
            const bool open = ManifestTree::isOpen(
                *node, {editor_->filtering(), &editorExpanded(), &editorFlipped()});
            paintDisclosure(*painter, g.disclosure, open, secondary);
        }
        const ManifestRules rules = editor_->rules();
        const Tick tick = ManifestTree::tickState(*node, rules);
        bool fromPlaylist = false;
        // Only an unticked song needs this lookup: a ticked one shows its own tick, and groups
        // never show the gray check. Despite the variable's name, a favorite counts too while the
        // rules include favorites.
        if (node->song && tick == Tick::none && editor_->library()) {
            std::set<std::string> in = rules.playlistAudioIDs(*editor_->library());
            if (rules.favorites)
                in.insert(editor_->library()->favorites.begin(), editor_->library()->favorites.end());
            fromPlaylist = in.contains(node->song->audioID);
        }
        paintTick(*painter, g.tick, tick, fromPlaylist, secondary);

        QFont font = option.font;
        // Groups on the top level stand out in bolder type. A song can lie on level 0 as well, and
        // stays in normal weight.
        font.setWeight(level == 0 && !node->song ? QFont::DemiBold : QFont::Normal);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        QRect text = option.rect.adjusted(g.text - option.rect.left(), 0, -14, 0);
        QString total;
        if (!node->song)
            total = QString::number(node->total);
        QFont small = option.font;
        small.setPixelSize(11);
        // The 8 extra pixels keep the title's area clear of the count, which is drawn later
        // against the same right margin of 14.
        const int totalWidth = total.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(total) + 8;
        text.setRight(text.right() - totalWidth);
        const QString title = qstringFromUtf8(node->title);
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, title);
        // Must be measured with the title's own font, which may be bolder than the option's, or
        // the subtitle would start too early and overlap the title.
        const int titleWidth = QFontMetrics(font).horizontalAdvance(title);
        if (node->subtitle) {
            painter->setFont(option.font);
            painter->setPen(secondary);
            painter->drawText(text.adjusted(titleWidth + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              qstringFromUtf8(*node->subtitle));
        }
        if (!total.isEmpty()) {
            painter->setFont(small);
            painter->setPen(secondary);
            painter->drawText(option.rect.adjusted(0, 0, -14, 0), Qt::AlignVCenter | Qt::AlignRight, total);
        }
    }

    // The list is set to uniform item sizes, so the height must not depend on the row; it follows
    // the font alone.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(200, QFontMetrics(option.font).height() + 8);
    }

    // Both functions must be set before the first paint, because calling an empty std::function
    // throws. They return references to the editor's own sets, whose addresses paint() passes on
    // to isOpen().
    std::function<const std::set<ManifestTree::NodeID>&()> expanded;
    std::function<const std::set<ManifestTree::NodeID>&()> flipped;

private:
    const std::set<ManifestTree::NodeID>& editorExpanded() const { return expanded(); }
    const std::set<ManifestTree::NodeID>& editorFlipped() const { return flipped(); }
    ManifestEditor* editor_;
};

// Presses on a row: the disclosure opens or closes it, anywhere else clicks its tick.
class RowClicks : public QObject {
public:
    RowClicks(ManifestEditor* editor, QListWidget* list) : QObject(list), editor_(editor), list_(list) {}

    // Returning true swallows the press, so the list itself never sees it. Other buttons, and
    // presses below the last row, go on to the list as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = list_->indexAt(press->position().toPoint());
        const auto rows = editor_->visibleRows();
        if (!index.isValid() || index.row() >= int(rows.size()))
            return false;
        const auto [node, level] = rows[size_t(index.row())];
        const RowGeometry g = geometry(list_->visualRect(index), level);
        // The indent left of the disclosure counts as part of it. For a level 0 row starting at x
        // 0, the disclosure ends at 25, so presses below 28 open or close the row and the rest
        // click the tick, which is drawn from 32.
        if (!node->children.empty() && press->position().x() < g.disclosure.right() + 3)
            editor_->toggleOpen(node->id);
        else
            editor_->toggleRow(*node);
        return true;
    }

private:
    ManifestEditor* editor_;
    QListWidget* list_;
};

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    return button;
}

}

// Builds the widgets from top to bottom, then connects them, and draws once before the first load
// has answered. The three callbacks may be empty, as each button checks its own before calling it.
ManifestEditor::ManifestEditor(const SyncViewUses& uses, ManifestSummary manifest, std::function<void()> rename,
                               std::function<void()> copy, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), uses_(uses), manifest_(std::move(manifest)), rename_(std::move(rename)), copy_(std::move(copy)),
      remove_(std::move(remove))
{
    setObjectName(QStringLiteral("manifestEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(18, 12, 18, 12);
    header->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    nameLabel_ = Look::label(qstringFromUtf8(manifest_.name), 22, QFont::Bold, false, this);
    nameLabel_->setMinimumWidth(80);
    nameField_ = new QLineEdit(this);
    nameField_->setPlaceholderText(QStringLiteral("Name"));
    // Without a frame and in the label's font, the field can take the label's place during a
    // rename.
    nameField_->setFrame(false);
    nameField_->setFont(Look::font(font(), 22, QFont::Bold));
    nameField_->setMaximumWidth(360);
    nameField_->hide();
    auto* renameButton = new QPushButton(QStringLiteral("Rename…"), this);
    auto* copyButton = new QPushButton(QStringLiteral("Copy"), this);
    auto* deleteButton = new QPushButton(QStringLiteral("Delete…"), this);
    deleteButton->setStyleSheet(QStringLiteral("color: #d0312d;"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setDefault(true);
    titleRow->addWidget(nameLabel_);
    titleRow->addWidget(nameField_);
    titleRow->addWidget(renameButton);
    titleRow->addWidget(copyButton);
    titleRow->addWidget(deleteButton);
    titleRow->addStretch(1);
    titleRow->addWidget(cancel_);
    titleRow->addWidget(save_);
    header->addLayout(titleRow);
    favorites_ = new QCheckBox(this);
    favorites_->setToolTip(QStringLiteral(
        "Every song with a heart goes to the phone, whether or not it's ticked below or in a ticked playlist"));
    header->addWidget(favorites_);
    totals_ = Look::label(QString(), 12, QFont::Normal, true, this);
    header->addWidget(totals_);
    // Stays empty here; redrawHeader() puts in one row for each phone that has a report.
    fitLines_ = new QVBoxLayout;
    fitLines_->setSpacing(4);
    header->addLayout(fitLines_);
    column->addLayout(header);
    column->addWidget(Look::divider(this, Qt::Horizontal));

    // The order of the pages matters: redrawHeader() picks them by index, 0 for the busy bar and 1
    // for the panes.
    body_ = new QStackedWidget(this);
    auto* waiting = new QProgressBar(body_);
    // An empty range turns the bar into a busy indicator with no percentage.
    waiting->setRange(0, 0);
    body_->addWidget(waiting);
    auto* panes = new QWidget(body_);
    auto* sideBySide = new QHBoxLayout(panes);
    sideBySide->setContentsMargins(0, 0, 0, 0);
    sideBySide->setSpacing(0);

    auto* browser = new QWidget(panes);
    auto* browserColumn = new QVBoxLayout(browser);
    browserColumn->setContentsMargins(0, 0, 0, 0);
    browserColumn->setSpacing(0);
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(14, 6, 14, 6);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    for (auto mode : ManifestTree::allBrowseModes()) {
        auto* button = new QToolButton(browser);
        button->setText(QString::fromStdString(ManifestTree::text(mode)));
        button->setCheckable(true);
        button->setChecked(mode == mode_);
        // The mode's integer value serves as the button's id; the idClicked connection turns it
        // back into a mode, and setMode() finds the button by it.
        modes_->addButton(button, int(mode));
        tools->addWidget(button);
    }
    filterField_ = new QLineEdit(browser);
    filterField_->setPlaceholderText(QStringLiteral("Filter"));
    filterField_->setMaximumWidth(260);
    filterField_->setClearButtonEnabled(true);
    tools->addWidget(filterField_);
    tools->addStretch(1);
    selectAll_ = smallButton(QStringLiteral("Select All"), browser);
    deselectAll_ = smallButton(QStringLiteral("Deselect All"), browser);
    undoButton_ = smallButton(QString(), browser);
    undoButton_->setFlat(true);
    undoButton_->setIcon(Symbols::icon(QStringLiteral("arrow.uturn.backward"), palette().color(QPalette::Highlight)));
    tools->addWidget(selectAll_);
    tools->addWidget(deselectAll_);
    tools->addWidget(undoButton_);
    browserColumn->addLayout(tools);
    browserColumn->addWidget(Look::divider(browser, Qt::Horizontal));
    rows_ = new QListWidget(browser);
    rows_->setFrameShape(QFrame::NoFrame);
    rows_->setUniformItemSizes(true);
    rows_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* delegate = new RowDelegate(this, rows_);
    // The written-out return type is needed. Without it the lambda would return a copy of the set,
    // and the delegate would be left with the address of a temporary.
    delegate->expanded = [this]() -> const std::set<ManifestTree::NodeID>& { return expanded_; };
    delegate->flipped = [this]() -> const std::set<ManifestTree::NodeID>& { return flipped_; };
    rows_->setItemDelegate(delegate);
    // The filter sits on the viewport, since that is the widget a scroll area's mouse presses
    // arrive at.
    rows_->viewport()->installEventFilter(new RowClicks(this, rows_));
    browserColumn->addWidget(rows_, 1);
    // A child of the viewport and in no layout, so redrawRows() has to size it by hand.
    browserEmpty_ = Look::label(QString(), 13, QFont::DemiBold, true, rows_->viewport());
    browserEmpty_->setAlignment(Qt::AlignCenter);
    sideBySide->addWidget(browser, 1);
    sideBySide->addWidget(Look::divider(panes, Qt::Vertical));

    auto* lists = new QWidget(panes);
    lists->setFixedWidth(250);
    auto* listsColumn = new QVBoxLayout(lists);
    listsColumn->setContentsMargins(0, 10, 0, 0);
    listsColumn->setSpacing(0);
    auto* listsTitle = Look::label(QStringLiteral("Playlists"), 13, QFont::Bold, false, lists);
    listsTitle->setContentsMargins(14, 0, 14, 0);
    listsColumn->addWidget(listsTitle);
    auto* listsNote =
        Look::label(QStringLiteral("A ticked playlist goes onto the phone, with its songs."), 11, QFont::Normal, true, lists);
    listsNote->setContentsMargins(14, 0, 14, 6);
    listsColumn->addWidget(listsNote);
    auto* listButtons = new QHBoxLayout;
    listButtons->setContentsMargins(14, 0, 14, 8);
    listButtons->setSpacing(8);
    playlistsSelectAll_ = smallButton(QStringLiteral("Select All"), lists);
    playlistsDeselectAll_ = smallButton(QStringLiteral("Deselect All"), lists);
    listButtons->addWidget(playlistsSelectAll_);
    listButtons->addWidget(playlistsDeselectAll_);
    listButtons->addStretch(1);
    listsColumn->addLayout(listButtons);
    listsColumn->addWidget(Look::divider(lists, Qt::Horizontal));
    playlists_ = new QListWidget(lists);
    playlists_->setFrameShape(QFrame::NoFrame);
    playlists_->setSelectionMode(QAbstractItemView::NoSelection);
    listsColumn->addWidget(playlists_, 1);
    playlistsEmpty_ = Look::label(QString(), 12, QFont::Normal, true, playlists_->viewport());
    playlistsEmpty_->setAlignment(Qt::AlignCenter);
    sideBySide->addWidget(lists);
    body_->addWidget(panes);
    column->addWidget(body_, 1);

    connect(renameButton, &QPushButton::clicked, this, [this] {
        if (rename_)
            rename_();
    });
    connect(copyButton, &QPushButton::clicked, this, [this] {
        if (copy_)
            copy_();
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (remove_)
            remove_();
    });
    // Dropping the draft is all that Cancel takes, because rules() then falls back to the saved
    // rules.
    connect(cancel_, &QPushButton::clicked, this, [this] { uses_.phones.setManifestDraft(manifest_.id, std::nullopt); });
    connect(save_, &QPushButton::clicked, this, &ManifestEditor::save);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, &ManifestEditor::save);
    // The clicked signal comes from the user's action only. With toggled, the setChecked() call in
    // redrawHeader() would be taken for an edit.
    connect(favorites_, &QCheckBox::clicked, this,
            [this](bool on) { update([on](ManifestRules& rules) { rules.favorites = on; }); });
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(ManifestTree::BrowseMode(id)); });
    connect(filterField_, &QLineEdit::textChanged, this, &ManifestEditor::setFilter);
    // Acts at once when nothing shown is ticked, and asks first when some rows are, as a hand-made
    // choice would be overwritten. With 10 shown, 0 ticked goes straight through, 3 ticked asks,
    // and 10 ticked does nothing.
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        const auto [shown, ticked] = ManifestTree::shownAndTicked(tree_, rules());
        if (ticked == 0)
            setAll(true);
        else if (ticked < shown)
            ask(Bulk::selectAll);
    });
    // The mirror of Select All: a full selection is cleared at once, a partial one only after the
    // question, and with nothing ticked among the rows shown there is nothing to do.
    connect(deselectAll_, &QPushButton::clicked, this, [this] {
        const auto [shown, ticked] = ManifestTree::shownAndTicked(tree_, rules());
        if (ticked == shown)
            setAll(false);
        else if (ticked > 0)
            ask(Bulk::deselectAll);
    });
    connect(undoButton_, &QPushButton::clicked, this, &ManifestEditor::useUndo);
    // Touches only the playlists that pass the filter. Those hidden by it keep their ticks, here
    // and in Deselect All.
    connect(playlistsSelectAll_, &QPushButton::clicked, this, [this] {
        update([this](ManifestRules& rules) { rules.playlists.insert(shownPlaylists_.begin(), shownPlaylists_.end()); });
    });
    connect(playlistsDeselectAll_, &QPushButton::clicked, this, [this] {
        update([this](ManifestRules& rules) {
            for (const auto& uuid : shownPlaylists_)
                rules.playlists.erase(uuid);
        });
    });
    connect(playlists_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        togglePlaylist(item->data(Qt::UserRole).toString().toStdString());
    });
    // Return sends both signals, and losing the focus sends the second alone. commitName() ends
    // the rename on its first run, so the repeated call does nothing.
    connect(nameField_, &QLineEdit::returnPressed, this, &ManifestEditor::commitName);
    connect(nameField_, &QLineEdit::editingFinished, this, &ManifestEditor::commitName);
    nameField_->installEventFilter(this);

    connect(&uses_.phones, &PhonesController::manifestDraftsChanged, this, &ManifestEditor::redraw);
    // The controller holds which manifest is being renamed, and this signal comes for any of them.
    // An editor whose manifest isn't the one named goes back to showing its label.
    connect(&uses_.phones, &PhonesController::renamingManifestChanged, this, [this] {
        if (uses_.phones.renamingManifest() == manifest_.id)
            startRenaming();
        else {
            nameField_->hide();
            nameLabel_->show();
        }
    });
    // These four signals tell of changes in what load() reads. Several may come close together;
    // load() lets only the newest answer count.
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &ManifestEditor::load);
    connect(&uses_.library, &LibraryController::favoritesChanged, this, &ManifestEditor::load);
    connect(&uses_.playlists, &PlaylistsController::playlistVersionChanged, this, &ManifestEditor::load);
    connect(&uses_.phones, &PhonesController::manifestVersionChanged, this, &ManifestEditor::load);
    // The fit lines follow the phones' reports; the link comes once the library has opened.
    auto followPhones = [this] {
        // This runs on each link change, and the unique connection keeps one phone change from
        // redrawing the header several times. Qt supports that flag for member functions but not
        // for lambdas.
        if (uses_.phones.link())
            connect(uses_.phones.link(), &LinkServer::phonesChanged, this, &ManifestEditor::redrawHeader, Qt::UniqueConnection);
        redrawHeader();
    };
    connect(&uses_.phones, &PhonesController::linkChanged, this, followPhones);
    followPhones();
    // The rename may have been asked for before this editor existed, in which case its signal has
    // already passed.
    if (uses_.phones.renamingManifest() == manifest_.id)
        startRenaming();
    // Shows the busy page now, as the library arrives only with the load's answer.
    redraw();
    load();
}

// The draft wins over the saved rules. Everything shown and every edit starts from here, so an
// unsaved change is never skipped.
ManifestRules ManifestEditor::rules() const
{
    return uses_.phones.manifestDraft(manifest_.id).value_or(saved_);
}

// The mere presence of a draft counts as edited. This works because update() and load() drop a
// draft that equals the saved rules.
bool ManifestEditor::edited() const
{
    return uses_.phones.manifestDraft(manifest_.id).has_value();
}

// Tests the query made from the text and not the text itself, so this agrees with what rebuild()
// hands to the tree.
bool ManifestEditor::filtering() const
{
    return !ManifestTree::query(filter_.toStdString()).empty();
}

// The pointers lead into tree_ and dangle after the next rebuild(), so callers must fetch the rows
// afresh.
std::vector<std::pair<const Node*, int>> ManifestEditor::visibleRows() const
{
    return ManifestTree::flatten(tree_, 0, {filtering(), &expanded_, &flipped_});
}

// Works on a copy and stores it as the draft, or removes the draft when the result equals the
// saved rules. Ticking an album and unticking it again thus leaves the manifest unedited, provided
// the rules end up equal.
void ManifestEditor::update(const std::function<void(ManifestRules&)>& change)
{
    ManifestRules next = rules();
    change(next);
    uses_.phones.setManifestDraft(manifest_.id, next == saved_ ? std::nullopt : std::optional(next));
}

// With a filter, the value is applied to each top node of the filtered tree, leaving picks outside
// it to apply(). Without one, the single flag is set and the three pick lists are emptied. Ticked
// playlists and the favorites setting stay as they are in the second case.
void ManifestEditor::setAll(bool value)
{
    const ManifestRules before = rules();
    if (filtering()) {
        update([&](ManifestRules& rules) {
            for (const auto& node : tree_)
                ManifestTree::apply(node, value, rules);
        });
    } else {
        update([&](ManifestRules& rules) {
            rules.everything = value;
            rules.artists.clear();
            rules.albums.clear();
            rules.songs.clear();
        });
    }
    // The second rules() call must come after the update. redrawRows() compares that result with
    // the current rules to decide whether undo is still on offer.
    undo_ = Undo{before, rules(), value ? QStringLiteral("Undo Select All") : QStringLiteral("Undo Deselect All")};
    // A redraw set off by the update ran before undo_ was filled, so the undo button needs this
    // one.
    redraw();
}

// Selecting with a filter on asks "Select everything shown?", without one "Select everything?".
QString ManifestEditor::bulkTitle(Bulk bulk, bool filtering)
{
    return (bulk == Bulk::selectAll ? QStringLiteral("Select everything") : QStringLiteral("Deselect everything"))
           + (filtering ? QStringLiteral(" shown") : QString()) + QStringLiteral("?");
}

// Opens the question without blocking; the answer arrives in the finished handler. While one
// question is open, a second request is ignored.
void ManifestEditor::ask(Bulk bulk)
{
    if (confirmation_)
        return;
    auto* box = new QMessageBox(QMessageBox::Question, bulkTitle(bulk, filtering()), bulkTitle(bulk, filtering()),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("bulk"));
    QPushButton* yes = box->addButton(bulk == Bulk::selectAll ? QStringLiteral("Select All") : QStringLiteral("Deselect All"),
                                      bulk == Bulk::selectAll ? QMessageBox::AcceptRole : QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // The box deletes itself once closed, which is why the handler clears confirmation_ before
    // anything else.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, yes, bulk] {
        confirmation_ = nullptr;
        // Cancel and closing the box both leave the rules alone, as only a click on this one
        // button counts.
        if (box->clickedButton() == yes)
            setAll(bulk == Bulk::selectAll);
    });
    confirmation_ = box;
    box->open();
}

// Puts back the whole rule set from before the last bulk change, one step only. The button shows
// just while the rules still equal that change's result, so no later edit is lost by it.
void ManifestEditor::useUndo()
{
    if (!undo_)
        return;
    // Compared with the saved rules of this moment. If the bulk change has been saved and loaded
    // since, the earlier rules differ from them and return as a draft.
    uses_.phones.setManifestDraft(manifest_.id, undo_->before == saved_ ? std::nullopt : std::optional(undo_->before));
    undo_.reset();
    redraw();
}

// Clicks made while filtering go to a set of their own, so they don't disturb what is open in the
// unfiltered tree. In either set, an id present is removed and an absent one added. The rules
// don't change, so the rows alone are redrawn.
void ManifestEditor::toggleOpen(const ManifestTree::NodeID& id)
{
    std::set<ManifestTree::NodeID>& set = filtering() ? flipped_ : expanded_;
    if (!set.erase(id))
        set.insert(id);
    redrawRows();
}

// The node usually lies in tree_, which rebuild() replaces, so the change works on a copy of it.
void ManifestEditor::toggleRow(const Node& node)
{
    const Node copy = node;
    update([&](ManifestRules& rules) { ManifestTree::toggle(copy, rules); });
}

void ManifestEditor::togglePlaylist(const std::string& uuid)
{
    update([&](ManifestRules& rules) {
        if (!rules.playlists.erase(uuid))
            rules.playlists.insert(uuid);
    });
}

// The flips belong to the old view and are dropped, while expanded_ is kept. Checking the button
// by code sends no idClicked, so this doesn't call itself.
void ManifestEditor::setMode(ManifestTree::BrowseMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    if (QAbstractButton* button = modes_->button(int(mode)))
        button->setChecked(true);
    flipped_.clear();
    rebuild();
}

// filter_ has to be set before the field: setText() sends textChanged, which calls this again, and
// the equal text then ends that second call at the first check.
void ManifestEditor::setFilter(const QString& text)
{
    if (text == filter_)
        return;
    filter_ = text;
    if (filterField_->text() != text)
        filterField_->setText(text);
    flipped_.clear();
    rebuild();
}

// Reads everything the editor shows in one go and swaps it in on the answer. Until the store is
// open it does nothing, and the busy page stays.
void ManifestEditor::load()
{
    const auto store = uses_.library.store();
    if (!store)
        return;
    struct Loaded {
        ManifestRules saved;
        std::optional<ManifestLibrary> library;
    };
    // Each load takes the next number, and the answer compares its own with the latest. If loads 4
    // and 5 are both under way, the answer of 4 is dropped whichever comes first.
    const int load = ++loads_;
    tasks::run(
        this,
        [store, id = manifest_.id] {
            // This part uses just the captured store and id, not the editor, whose members belong
            // to the answer below.
            Loaded loaded;
            loaded.saved = attempt(lcSync(), "Couldn't read a manifest's rules", [&] { return manifestRules(*store, id); })
                               .value_or(ManifestRules{});
            // A failed read leaves this without a value, and the header then shows the busy page
            // instead of an empty library.
            loaded.library = attempt(lcSync(), "Couldn't read the library for a manifest", [&] { return manifestLibrary(*store); });
            return loaded;
        },
        [this, load](Loaded loaded) {
            // An earlier load that answers late would show an older library.
            if (load != loads_)
                return;
            saved_ = std::move(loaded.saved);
            // Must follow the assignment above. Once the stored rules have caught up with the
            // draft, as after a save, the draft goes and the editor no longer counts as edited.
            if (uses_.phones.manifestDraft(manifest_.id) == saved_)
                uses_.phones.setManifestDraft(manifest_.id, std::nullopt);
            library_ = std::move(loaded.library);
            rebuild();
            // The parameter has the same name as the signal, so the signal needs the explicit
            // this.
            emit this->loaded();
        });
}

// Replaces the tree, which ends the life of every node pointer handed out before. Open rows
// survive because the sets hold node ids. Without a library the tree is empty.
void ManifestEditor::rebuild()
{
    tree_ = library_ ? ManifestTree::rebuild(*library_, mode_, ManifestTree::query(filter_.toStdString()))
                     : std::vector<Node>{};
    redraw();
}

void ManifestEditor::redraw()
{
    redrawHeader();
    redrawRows();
    redrawPlaylists();
}

// Gives for example "2 artists · 1 album · 1,234 songs · " and the size, with " — not saved" added
// for a draft. Only the song count gets digit grouping.
QString ManifestEditor::totalsText(const ManifestRules::Totals& totals, bool edited)
{
    return plural(totals.artists, QStringLiteral("artist"), false) + QStringLiteral(" \u00B7 ")
           + plural(totals.albums, QStringLiteral("album"), false) + QStringLiteral(" \u00B7 ")
           + plural(totals.songs, QStringLiteral("song"), true) + QStringLiteral(" \u00B7 ") + Format::bytes(totals.bytes)
           + (edited ? QStringLiteral(" \u2014 not saved") : QString());
}

// The room is the phone's free space plus what the app already holds there, less 500,000,000
// bytes. With 2,000,000,000 free and 1,000,000,000 held, the room is 2,500,000,000, so a manifest
// of 3,000,000,000 is too big by 500,000,000. An exact fit still fits, with zero to spare. The
// bool tells whether it fits.
std::pair<QString, bool> ManifestEditor::fitLine(int64_t bytes, const QString& phone, int64_t freeBytes, int64_t appBytes)
{
    // A phone's own numbers could add up past the 64-bit range.
    __extension__ typedef __int128 Wide;
    const Wide room = Wide(freeBytes) + appBytes - 500'000'000;
    // Brings a wide difference back into the 64 bits that Format::bytes gets, stopping at the
    // limits instead of wrapping around.
    const auto clamp = [](Wide n) {
        return int64_t(std::clamp<Wide>(n, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    };
    if (Wide(bytes) > room)
        return {QStringLiteral("Too big for ") + phone + QStringLiteral(" by ") + Format::bytes(clamp(Wide(bytes) - room)),
                false};
    return {QStringLiteral("Fits on ") + phone + QStringLiteral(" \u2014 ") + Format::bytes(clamp(room - bytes))
                + QStringLiteral(" to spare"),
            true};
}

// Sets the buttons, the page, the totals and the fit lines from the current rules. The old fit
// lines go before the early returns, so none outlives the library or the link it was worked out
// from.
void ManifestEditor::redrawHeader()
{
    const bool isEdited = edited();
    cancel_->setEnabled(isEdited);
    save_->setEnabled(isEdited);
    body_->setCurrentIndex(library_ ? 1 : 0);
    favorites_->setVisible(library_.has_value());
    totals_->setVisible(library_.has_value());
    // takeAt() hands the item over, and deleting a layout item doesn't delete its widget, so both
    // are freed here.
    while (QLayoutItem* item = fitLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!library_)
        return;
    const ManifestRules current = rules();
    favorites_->setChecked(current.favorites);
    favorites_->setText(QStringLiteral("Include all favorites  ")
                        + plural(int64_t(library_->favorites.size()), QStringLiteral("song"), true));
    const ManifestRules::Totals totals = current.totals(*library_);
    totals_->setText(totalsText(totals, isEdited));
    if (!uses_.phones.link())
        return;
    // The manifest's size is the same for each phone; the free and held bytes come from the
    // phone's own report, so a phone without one gets no line.
    for (const auto& phone : uses_.phones.link()->phones()) {
        if (!phone.report)
            continue;
        const auto line = fitLine(totals.bytes, QString::fromStdString(phone.shownName()), phone.report->freeBytes,
                                  totalFolviaBytes(*phone.report));
        const QColor color = line.second ? QColor(52, 199, 89) : QColor(255, 149, 0);
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(
            Symbols::pixmap(line.second ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle"), 12, color));
        layout->addWidget(symbol);
        QLabel* text = Look::label(line.first, 12, QFont::Normal, false, row);
        text->setObjectName(QStringLiteral("fitLine"));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        layout->addWidget(text, 1);
        fitLines_->addWidget(row);
    }
}

// Brings the number of items in line with the visible rows, then sets each item's text and tooltip
// again. Items are reused by position, so none belongs to a particular node.
void ManifestEditor::redrawRows()
{
    const auto rows = visibleRows();
    const int count = int(rows.size());
    while (rows_->count() > count)
        delete rows_->takeItem(rows_->count() - 1);
    while (rows_->count() < count)
        rows_->addItem(new QListWidgetItem);
    for (int i = 0; i < count; ++i) {
        const auto [node, level] = rows[size_t(i)];
        QListWidgetItem* item = rows_->item(i);
        item->setText(qstringFromUtf8(node->title));
        // Cleared first, as the item may have stood for another row with a tooltip until now.
        item->setToolTip(QString());
        // Explains the gray check by the same test that the delegate paints it with. A song that
        // is both a favorite and in a ticked playlist is called a favorite.
        if (node->song && library_ && ManifestTree::tickState(*node, rules()) == Tick::none) {
            const ManifestRules current = rules();
            const bool favorite = current.favorites && library_->favorites.contains(node->song->audioID);
            if (favorite)
                item->setToolTip(QStringLiteral("A favorite"));
            else if (current.playlistAudioIDs(*library_).contains(node->song->audioID))
                item->setToolTip(QStringLiteral("In a ticked playlist"));
        }
    }
    // Ticks come from the rules and not from the items, so a changed tick alters no item data and
    // the list wouldn't repaint by itself.
    rows_->viewport()->update();
    browserEmpty_->setText(filtering() ? QStringLiteral("Nothing Matches") : QStringLiteral("No Music Yet"));
    browserEmpty_->setVisible(tree_.empty());
    browserEmpty_->setGeometry(rows_->viewport()->rect());

    const ManifestRules current = rules();
    const auto [shown, ticked] = ManifestTree::shownAndTicked(tree_, current);
    // Both buttons look only at the rows the filter leaves. On an empty tree shown is 0, and the
    // first test keeps Select All off.
    selectAll_->setEnabled(shown > 0 && ticked < shown);
    deselectAll_->setEnabled(ticked > 0);
    // Any edit after the bulk change makes the rules differ and hides undo. Returning to exactly
    // those rules brings it back.
    const bool undoShows = undo_ && current == undo_->after;
    undoButton_->setVisible(undoShows);
    if (undoShows)
        undoButton_->setText(undo_->label);
}

// Fills the list anew and collects the playlists that pass the filter in shownPlaylists_, which
// the two bulk buttons act on. Without a library both end up empty.
void ManifestEditor::redrawPlaylists()
{
    playlists_->clear();
    shownPlaylists_.clear();
    if (!library_)
        return;
    const ManifestRules current = rules();
    const std::string q = ManifestTree::query(filter_.toStdString());
    int ticked = 0;
    for (const auto& playlist : library_->playlists) {
        if (!q.empty() && !ManifestTree::contains(playlist.name, q))
            continue;
        shownPlaylists_.push_back(playlist.uuid);
        const bool on = current.playlists.contains(playlist.uuid);
        ticked += on ? 1 : 0;
        // Naming the list as parent adds the item to it and gives it the ownership.
        auto* item = new QListWidgetItem(
            Symbols::icon(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checkmark.circle"),
                          on ? green : Look::secondary(palette())),
            qstringFromUtf8(playlist.name) + QStringLiteral("   ") + QString::number(playlist.audioIDs.size()), playlists_);
        // The click handler reads the UUID back from this role, so a playlist is told by it and
        // not by its name or position.
        item->setData(Qt::UserRole, QString::fromStdString(playlist.uuid));
        item->setData(Qt::UserRole + 1, on);
    }
    // With no playlist shown this compares 0 with 0, so the button is off.
    playlistsSelectAll_->setEnabled(ticked < int(shownPlaylists_.size()));
    playlistsDeselectAll_->setEnabled(ticked > 0);
    playlistsEmpty_->setText(q.empty() ? QStringLiteral("No playlists yet.") : QStringLiteral("No playlist matches."));
    playlistsEmpty_->setVisible(shownPlaylists_.empty());
    playlistsEmpty_->setGeometry(playlists_->viewport()->rect());
}

// Fills in the current name each time, so text left from a dropped rename doesn't return.
void ManifestEditor::startRenaming()
{
    nameField_->setText(qstringFromUtf8(manifest_.name));
    nameLabel_->hide();
    nameField_->show();
    nameField_->setFocus();
    nameField_->selectAll();
}

// Runs on Return and on loss of focus, and acts only while this manifest is the one being renamed.
void ManifestEditor::commitName()
{
    if (uses_.phones.renamingManifest() != manifest_.id)
        return;
    // Ends the rename before anything else. Its signal hides the field, which may lose the focus
    // and call this again; the check above then stops that call. The typed text stays in the
    // hidden field and is read next.
    uses_.phones.setRenamingManifest(std::nullopt);
    const QString name = nameField_->text().trimmed();
    // Compared in composed form, so an "é" typed as one character equals one stored as a letter
    // with a combining accent. An empty or unchanged name ends the rename without a call.
    if (name.isEmpty() || name.normalized(QString::NormalizationForm_C) == qstringFromUtf8(manifest_.name).normalized(QString::NormalizationForm_C))
        return;
    uses_.phones.renameManifest(manifest_.id, name);
}

// Ending the rename here means that the field's editingFinished, sent as it hides, finds nothing
// to commit.
bool ManifestEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == nameField_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape drops the typed name.
        uses_.phones.setRenamingManifest(std::nullopt);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// saved_ isn't touched here. It changes with the next load, which the controller's
// manifestVersionChanged signal starts.
void ManifestEditor::save()
{
    uses_.phones.saveManifest(manifest_.id);
}

}
