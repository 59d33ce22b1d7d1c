/*
 * Shows past imports as a filter panel and list of runs on the left, and a table of events with a
 * detail pane on the right. Most filters live in SectionMemory and the search text in
 * BrowseController: controls write there, and the change signals bring back the refresh and the
 * reload. scheduleRuns and scheduleEvents compare a text key with the last one and start a
 * background load only when it differs. Results come back on the main thread, replace the shown
 * data and then refresh the widgets that depend on it. The selection is kept as event ids so that
 * it survives sorting and reloading, and syncing_ silences the controls while code sets them.
 */
#include "import/ui/ImportHistoryView.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/import/ImportController.h"
#include "app/browse/BrowseController.h"
#include "import/ui/EventDetail.h"
#include "import/ui/ImportHistoryText.h"
#include "import/ui/ImportEventsModel.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "widgets/FileReveal.h"
#include "widgets/Look.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

using Outcome = ImportEvent::Outcome;
// How long the event filters must stay unchanged before the events are queried.
constexpr int eventsPauseMs = 200;

QFont headline(QFont font)
{
    font.setBold(true);
    return font;
}

// Runs `work` off the main thread and hands its result to `done` on it, unless the view has
// gone or a newer load of the same kind was started meanwhile.
template <typename Work, typename Done>
void loadInBackground(ImportHistoryView* view, int64_t& generation, Work work, Done done)
{
    // If loads 5 and 6 overlap, load 5 finds the counter at 6 when it finishes and its result is
    // dropped, whichever ends first. The callback holds the counter by reference after this
    // function has returned, so it must be a member of the view and not a local. Runs and events
    // have a counter each, so one kind doesn't cancel the other.
    const int64_t mine = ++generation;
    tasks::run(view, std::move(work), [&generation, mine, done = std::move(done)](auto result) mutable {
        if (generation == mine)
            done(std::move(result));
    });
}

// One row of the runs list.
QWidget* runRow(const ImportRun& run, const QString& status)
{
    // The row starts without a parent; refreshRunsList hands it to the list through setItemWidget,
    // which then owns it.
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QString::fromStdString(run.title), row);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    // A failed run says so even when it also counts problems; the count is shown only for runs
    // that didn't fail.
    if (run.failed || run.problems > 0) {
        auto* badge = new QLabel(row);
        badge->setObjectName(QStringLiteral("badge"));
        badge->setFont(Look::caption(badge->font()));
        if (run.failed) {
            badge->setText(QStringLiteral("Failed"));
            badge->setStyleSheet(QStringLiteral("color: %1").arg(history::color(Outcome::failed).name()));
        } else {
            badge->setText(QLocale().toString(run.problems) + QStringLiteral(" to look at"));
            badge->setStyleSheet(QStringLiteral("color: %1").arg(history::color(Outcome::skipped).name()));
        }
        top->addWidget(badge);
    }
    column->addLayout(top);
    auto* started = new QLabel(history::abbreviatedDateShortTime(run.started), row);
    started->setFont(Look::caption(started->font()));
    Look::setSecondary(started);
    column->addWidget(started);
    auto* line = new QLabel(status, row);
    line->setObjectName(QStringLiteral("status"));
    line->setFont(Look::caption(line->font()));
    line->setWordWrap(true);
    // A long status wraps but is cut off at three lines, so one run can't take over the list.
    line->setMaximumHeight(line->fontMetrics().lineSpacing() * 3);
    Look::setSecondary(line);
    column->addWidget(line);
    return row;
}

}

// The saved range is read before build, because the first refresh checks the matching button and
// the first loads filter by it. build must come before the connections and refreshes, since they
// use the widgets it makes.
ImportHistoryView::ImportHistoryView(const ImportHistoryUses& uses, QWidget* parent)
    : QWidget(parent), uses_(uses), when_(history::whenFromRawValue(QSettings().value(QLatin1String(whenKey)).toString())), eventsModel_(new ImportEventsModel(this)), eventsPause_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Import History"));
    eventsPause_->setSingleShot(true);
    eventsPause_->setInterval(eventsPauseMs);
    connect(eventsPause_, &QTimer::timeout, this, &ImportHistoryView::loadEvents);
    build();

    SectionMemory* memory = &uses_.memory;
    for (auto signal : {&SectionMemory::historyRunChanged, &SectionMemory::historyOutcomesChanged,
                        &SectionMemory::historyTitleChanged, &SectionMemory::historyArtistChanged,
                        &SectionMemory::historyAlbumChanged}) {
        // The panel's own edits come back through here too, so a change made elsewhere and one
        // made in the panel take the same path. The header is refreshed at once, while the events
        // follow after the pause.
        connect(memory, signal, this, [this] {
            refreshFilterPanel();
            refreshHeader();
            scheduleEvents();
        });
    }
    // The search isn't part of the filter panel, so that isn't refreshed. The line count and the
    // empty-state message quote the search text, so they change before the new events arrive.
    connect(&uses_.browse, &BrowseController::searchChanged, this, [this] {
        refreshHeader();
        refreshOverlay();
        scheduleEvents();
    });
    for (auto signal : {&NoticeBoard::historyVersionChanged, &NoticeBoard::libraryVersionChanged}) {
        // Both version numbers are part of both keys, so a raised version forces a reload even
        // though no filter has changed.
        connect(&uses_.notices, signal, this, [this] {
            scheduleRuns();
            scheduleEvents();
        });
    }
    // The import's state decides whether an unfinished run reads as importing or as interrupted.
    // The rows are rebuilt from the loaded runs, without a query.
    for (auto signal : {&ImportController::importStateChanged, &ImportController::pendingPlanChanged})
        connect(&uses_.imports, signal, this, &ImportHistoryView::refreshRunsList);

    refreshFilterPanel();
    refreshHeader();
    refreshDetail();
    refreshOverlay();
    scheduleRuns();
    scheduleEvents();
}

ImportHistoryView::~ImportHistoryView() = default;

const std::vector<ImportEvent>& ImportHistoryView::events() const { return eventsModel_->events(); }

void ImportHistoryView::build()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    left->setFixedWidth(290);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(buildFilterPanel());
    leftColumn->addWidget(Look::divider(left, Qt::Horizontal));
    runsList_ = new QListWidget(left);
    runsList_->setObjectName(QStringLiteral("runs"));
    runsList_->setSelectionMode(QAbstractItemView::SingleSelection);
    runsList_->setFrameShape(QFrame::NoFrame);
    connect(runsList_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // Clearing the list reports a null item and rebuilding it moves the current one. Neither
        // is a choice by the user, so neither may overwrite the remembered run.
        if (syncing_ || !item)
            return;
        // The row's user data is the run's id, with 0 for "All Imports".
        uses_.memory.setHistoryRun(item->data(Qt::UserRole).toLongLong());
    });
    leftColumn->addWidget(runsList_, 1);
    row->addWidget(left);
    row->addWidget(Look::divider(this, Qt::Vertical));
    row->addWidget(buildRight(), 1);
}

// Builds the controls empty; refreshFilterPanel fills them from the remembered filters. Boxes and
// count labels are stored by outcome so that later refreshes can find them.
QWidget* ImportHistoryView::buildFilterPanel()
{
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Filters"), panel);
    title->setFont(headline(title->font()));
    top->addWidget(title);
    top->addStretch(1);
    reset_ = new QPushButton(QStringLiteral("Reset"), panel);
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setFlat(true);
    connect(reset_, &QPushButton::clicked, this, &ImportHistoryView::reset);
    top->addWidget(reset_);
    column->addLayout(top);

    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(4);
    for (Outcome outcome : allImportOutcomes()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* box = new QCheckBox(panel);
        box->setObjectName(QString::fromStdString(importOutcomeWord(outcome)));
        line->addWidget(box);
        auto* mark = new QLabel(panel);
        mark->setFixedSize(8, 8);
        mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(history::color(outcome).name()));
        line->addWidget(mark);
        line->addWidget(new QLabel(history::shortLabel(outcome), panel));
        line->addStretch(1);
        auto* count = new QLabel(QStringLiteral("0"), panel);
        Look::setSecondary(count);
        line->addWidget(count);
        boxes->addLayout(line);
        outcomeBoxes_[outcome] = box;
        countLabels_[outcome] = count;
        connect(box, &QCheckBox::toggled, this, [this, outcome](bool on) {
            if (syncing_)
                return;
            // The set is copied, changed by one outcome and written back whole, so the memory's
            // setter sees the complete new choice.
            auto outcomes = uses_.memory.historyOutcomes();
            if (on)
                outcomes.insert(outcome);
            else
                outcomes.erase(outcome);
            uses_.memory.setHistoryOutcomes(outcomes);
        });
    }
    column->addLayout(boxes);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(6);
    // Makes one labelled text field and ties it to the SectionMemory setter passed in, so the
    // three fields differ only in label and setter.
    auto field = [&](const QString& label, void (SectionMemory::*set)(const QString&)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* name = new QLabel(label, panel);
        name->setFixedWidth(40);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Look::setSecondary(name);
        line->addWidget(name);
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(label.toLower());
        edit->setPlaceholderText(QStringLiteral("Any"));
        edit->setAccessibleName(label);
        connect(edit, &QLineEdit::textChanged, this, [this, set](const QString& text) {
            if (!syncing_)
                (uses_.memory.*set)(text);
        });
        line->addWidget(edit, 1);
        fields->addLayout(line);
        return edit;
    };
    titleField_ = field(QStringLiteral("Song"), &SectionMemory::setHistoryTitle);
    artistField_ = field(QStringLiteral("Artist"), &SectionMemory::setHistoryArtist);
    albumField_ = field(QStringLiteral("Album"), &SectionMemory::setHistoryAlbum);
    column->addLayout(fields);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    whenGroup_ = new QButtonGroup(panel);
    whenGroup_->setExclusive(true);
    for (When when : history::allWhens()) {
        auto* button = new QToolButton(panel);
        button->setObjectName(history::rawValue(when));
        button->setText(history::label(when));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button's id is the enum's number; the click handler and refreshFilterPanel convert
        // between the two.
        whenGroup_->addButton(button, int(when));
        segments->addWidget(button);
    }
    // idClicked is not emitted by setChecked, so this connection needs no syncing_ test when the
    // panel is refreshed.
    connect(whenGroup_, &QButtonGroup::idClicked, this, [this](int id) { setWhen(When(id)); });
    column->addLayout(segments);
    return panel;
}

QWidget* ImportHistoryView::buildRight()
{
    auto* right = new QWidget(this);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(right);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 8, 12, 8);
    headerColumn->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    headerTitle_ = new QLabel(header);
    headerTitle_->setObjectName(QStringLiteral("headerTitle"));
    headerTitle_->setFont(headline(headerTitle_->font()));
    titleRow->addWidget(headerTitle_);
    headerTime_ = new QLabel(header);
    Look::setSecondary(headerTime_);
    titleRow->addWidget(headerTime_);
    titleRow->addStretch(1);
    copyReport_ = new QToolButton(header);
    copyReport_->setObjectName(QStringLiteral("copyReport"));
    copyReport_->setText(QStringLiteral("Copy Report"));
    copyReport_->setToolTip(QStringLiteral("Copies the lines shown, as text"));
    connect(copyReport_, &QToolButton::clicked, this, &ImportHistoryView::copyReport);
    titleRow->addWidget(copyReport_);
    headerColumn->addLayout(titleRow);
    headerSummary_ = new QLabel(header);
    headerSummary_->setWordWrap(true);
    headerSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerSummary_->setMaximumHeight(headerSummary_->fontMetrics().lineSpacing() * 3);
    headerColumn->addWidget(headerSummary_);
    linesLabel_ = new QLabel(header);
    linesLabel_->setObjectName(QStringLiteral("linesLine"));
    linesLabel_->setFont(Look::caption(linesLabel_->font()));
    Look::setSecondary(linesLabel_);
    headerColumn->addWidget(linesLabel_);
    column->addWidget(header);
    column->addWidget(Look::divider(right, Qt::Horizontal));

    table_ = new QTableView(right);
    table_->setObjectName(QStringLiteral("events"));
    // Setting the model gives the table a new selection model, so this must come before the
    // connection to selectionModel() further down.
    table_->setModel(eventsModel_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Sorting starts only on a header click: until then the lines keep the store's order.
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    const int widths[][2] = {{80, 100}, {100, 200}, {70, 130}, {70, 150}, {90, 120}, {80, 220}, {80, 220}, {80, 220}};
    table_->horizontalHeader()->setMinimumSectionSize(70);
    for (int i = 0; i < ImportEventsModel::columnCount_; ++i)
        table_->setColumnWidth(i, widths[i][1]);
    // These two columns are measured from their actual text and font, and replace the fixed widths
    // set by the loop, so they must come after it.
    table_->setColumnWidth(ImportEventsModel::when, whenColumnWidth());
    table_->setColumnWidth(ImportEventsModel::status, statusColumnWidth());
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        eventsModel_->sort(column, order);
    });
    // A sort moves events to other rows, so the rows to highlight are found again from the
    // selected ids.
    connect(eventsModel_, &QAbstractItemModel::layoutChanged, this, &ImportHistoryView::selectTableRows);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_)
            return;
        // The set is rebuilt from the whole selection, not from the change alone, so it always
        // matches the highlighted rows. Table rows index the model's events directly.
        std::set<int64_t> ids;
        for (const auto& index : table_->selectionModel()->selectedRows())
            ids.insert(eventsModel_->events()[size_t(index.row())].id);
        selection_ = std::move(ids);
        refreshDetail();
    });
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = table_->indexAt(point);
        std::set<int64_t> chosen;
        if (index.isValid()) {
            const int64_t id = eventsModel_->events()[size_t(index.row())].id;
            chosen = selection_.count(id) ? selection_ : std::set<int64_t>{id};
        }
        QMenu* menu = contextMenu(chosen, this);
        // popup returns at once, so the menu has to outlive this handler. Without this attribute
        // each right-click would leave another menu attached to the view.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(table_->viewport()->mapToGlobal(point));
    });
    connect(table_, &QTableView::doubleClicked, this, [this] { revealFiles(doubleClickFiles(selection_)); });
    column->addWidget(table_, 1);

    // The message lies over the table's viewport outside any layout, so resizeEvent and
    // refreshOverlay place it by hand.
    overlay_ = new QLabel(table_->viewport());
    overlay_->setObjectName(QStringLiteral("emptyState"));
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setWordWrap(true);
    // Clicks pass through the message to the table underneath.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);

    column->addWidget(Look::divider(right, Qt::Horizontal));
    detail_ = new EventDetail(right);
    column->addWidget(detail_);
    return right;
}

void ImportHistoryView::resizeEvent(QResizeEvent* event)
{
    // The message has no layout to resize it, so it is fitted to the viewport again.
    QWidget::resizeEvent(event);
    overlay_->setGeometry(table_->viewport()->rect());
}

// Stores the range only when it changes, but refreshes in either case. Repeated calls are cheap,
// because the schedule functions skip a load whose key is the same.
void ImportHistoryView::setWhen(When when)
{
    if (when_ != when) {
        when_ = when;
        QSettings().setValue(QLatin1String(whenKey), history::rawValue(when));
    }
    refreshFilterPanel();
    refreshHeader();
    refreshOverlay();
    scheduleRuns();
    scheduleEvents();
}

// The ids must be stored first, since selectTableRows reads them. It suppresses the selection
// handler, so the detail pane has to be refreshed here. Ids that aren't in the table stay until
// the next load of events drops them.
void ImportHistoryView::setSelection(const std::set<int64_t>& ids)
{
    selection_ = ids;
    selectTableRows();
    refreshDetail();
}

// Collects the current filters from their owners on each call. The start date is computed anew
// each time, so "Last Hour" is measured from the moment of the load.
LibraryStore::ImportEventFilter ImportHistoryView::filter() const
{
    const SectionMemory* memory = &uses_.memory;
    LibraryStore::ImportEventFilter filter;
    // A remembered run of 0 means all imports, and the filter's run is then left empty.
    if (memory->historyRun() != 0)
        filter.run = memory->historyRun();
    filter.outcomes = memory->historyOutcomes();
    filter.title = memory->historyTitle().toStdString();
    filter.artist = memory->historyArtist().toStdString();
    filter.album = memory->historyAlbum().toStdString();
    filter.anything = uses_.browse.search().toStdString();
    filter.since = history::since(when_);
    return filter;
}

// Covers the same filters that reset clears. The chosen run and the search text don't count, so
// with only those set the Reset button stays disabled.
bool ImportHistoryView::filtersAreSet() const
{
    const SectionMemory* memory = &uses_.memory;
    return memory->historyOutcomes().size() < allImportOutcomes().size() || !memory->historyTitle().isEmpty()
           || !memory->historyArtist().isEmpty() || !memory->historyAlbum().isEmpty() || when_ != When::all;
}

QString ImportHistoryView::linesLine() const { return history::linesLine(events().size(), uses_.browse.search()); }

// Gives none for "All Imports", and also while the remembered run isn't among the loaded runs, as
// before the first load finishes. The header then falls back to its general title.
std::optional<ImportRun> ImportHistoryView::chosenRun() const
{
    const int64_t id = uses_.memory.historyRun();
    for (const auto& run : runs_) {
        if (id != 0 && run.id == id)
            return run;
    }
    return std::nullopt;
}

QString ImportHistoryView::headerTitle() const
{
    if (auto run = chosenRun())
        return QString::fromStdString(run->title);
    QString title = QStringLiteral("All Imports");
    // For the week range this gives "All Imports · 7 Days". A chosen run's title is shown without
    // the range.
    if (when_ != When::all)
        title += QStringLiteral(" · ") + history::label(when_);
    return title;
}

// Only the first entry of runs_ can be running, and only if it is unfinished while an import is
// active or a plan is waiting. An unfinished run further down is taken as interrupted.
bool ImportHistoryView::isRunning(size_t index) const
{
    return index == 0 && index < runs_.size() && !runs_[index].finished
           && (!uses_.imports.importState().isIdle() || uses_.imports.pendingPlan().has_value());
}

// The index must be within runs_; isRunning tolerates a larger one, but the lookups after it
// don't.
QString ImportHistoryView::runStatus(size_t index) const
{
    if (isRunning(index))
        return QStringLiteral("Importing…");
    if (!runs_[index].finished)
        return QStringLiteral("Didn't finish: Folvia quit during it.");
    return QString::fromStdString(runs_[index].summary);
}

// The first case that fits wins: a search is named before other filters, and "No Imports Yet"
// appears only when no runs are loaded and the range is `all`. An empty title means the table has
// lines and the message is hidden.
std::pair<QString, QString> ImportHistoryView::emptyState() const
{
    if (!events().empty())
        return {};
    if (!uses_.browse.search().isEmpty())
        return {QStringLiteral("No Results for “%1”").arg(uses_.browse.search()), QStringLiteral("Check the spelling or try a new search.")};
    if (!runs_.empty() || when_ != When::all) {
        // With runs loaded, no filters set and no lines, the reason given is that the import read
        // no files.
        return {QStringLiteral("Nothing Here"), filtersAreSet() ? QStringLiteral("No lines match these filters.")
                                                                : QStringLiteral("This import read no files.")};
    }
    return {QStringLiteral("No Imports Yet"),
            QStringLiteral("Each import is listed here, with what became of every file it read.")};
}

// Leaves the chosen run and the search text alone. Each setter can trigger its own refresh, but
// the pause joins the resulting event loads into one query.
void ImportHistoryView::reset()
{
    SectionMemory* memory = &uses_.memory;
    memory->setHistoryOutcomes(SectionMemory::Outcomes(allImportOutcomes().begin(), allImportOutcomes().end()));
    memory->setHistoryTitle(QString());
    memory->setHistoryArtist(QString());
    memory->setHistoryAlbum(QString());
    setWhen(When::all);
}

void ImportHistoryView::scheduleRuns()
{
    // The list of runs depends only on the data versions and the range, so typing in a text filter
    // or choosing a run doesn't reload it. Versions 12 and 40 with the week range give
    // "12|40|week".
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(uses_.notices.historyVersion())
                            .arg(uses_.notices.libraryVersion())
                            .arg(history::rawValue(when_));
    if (key == runsKey_)
        return;
    runsKey_ = key;
    // Runs load at once, without the pause that events have, because typing can't change this key.
    loadRuns();
}

void ImportHistoryView::scheduleEvents()
{
    // The range enters the key by name and not by its start date, which moves with the clock and
    // would make every call look like a change.
    const QString key = history::hashKey(filter(), when_)
                        + QStringLiteral("|%1|%2").arg(uses_.notices.historyVersion()).arg(uses_.notices.libraryVersion());
    if (key == eventsKey_)
        return;
    eventsKey_ = key;
    // A key that changes again during the pause restarts it, so typing makes one query.
    eventsPause_->start();
}

void ImportHistoryView::loadRuns()
{
    auto store = uses_.library.store();
    if (!store) {
        // Raising the counter makes a load that is still under way count as outdated, so its late
        // result can't refill the list that is emptied here.
        ++runsGeneration_;
        applyRuns({});
        return;
    }
    // The start date is computed here and copied into the work, so the background task doesn't
    // read the view's state.
    const auto since = history::since(when_);
    loadInBackground(
        this, runsGeneration_,
        [store, since] {
            try {
                return store->importRuns(since);
            } catch (const std::exception&) {
                logFailure(lcImport(), "Couldn't read the import history");
                // A failed read is logged and arrives as an empty list, so it goes through
                // applyRuns like any other result.
                return std::vector<ImportRun>{};
            }
        },
        [this](std::vector<ImportRun> runs) { applyRuns(std::move(runs)); });
}

void ImportHistoryView::applyRuns(std::vector<ImportRun> runs)
{
    runs_ = std::move(runs);
    const int64_t chosen = uses_.memory.historyRun();
    // A remembered run that is no longer in the list, for example because it started before the
    // chosen range, falls back to 0. This happens before the refreshes so that the list and header
    // show "All Imports".
    if (chosen != 0 && std::none_of(runs_.begin(), runs_.end(), [chosen](const ImportRun& run) { return run.id == chosen; }))
        uses_.memory.setHistoryRun(0);
    refreshRunsList();
    refreshHeader();
    refreshOverlay();
    emit runsLoaded();
}

void ImportHistoryView::loadEvents()
{
    auto store = uses_.library.store();
    if (!store)
        return;
    struct Loaded {
        std::vector<ImportEvent> events;
        std::map<Outcome, int> counts;
    };
    // The filter is taken on the main thread as a snapshot, and the lines and the counts are
    // queried with the same one.
    const auto filter = this->filter();
    loadInBackground(
        this, eventsGeneration_,
        [store, filter] {
            Loaded loaded;
            try {
                loaded.events = store->importEvents(filter);
            } catch (const std::exception&) {
                logFailure(lcImport(), "Couldn't read the import history's lines");
            }
            // The counts have their own try block, so the lines still appear if counting fails,
            // and the counts if reading the lines fails.
            try {
                loaded.counts = store->importEventCounts(filter);
            } catch (const std::exception&) {
                logFailure(lcImport(), "Couldn't count the import history's lines");
            }
            return loaded;
        },
        [this](Loaded loaded) {
            // The model comes first, because the selection, header, detail pane and message below
            // all read events() from it.
            eventsModel_->setEvents(std::move(loaded.events));
            counts_ = std::move(loaded.counts);
            // Resetting the model clears the table's highlight but not selection_. The ids that
            // are still loaded are kept and highlighted again; the others are dropped, so a line
            // that is filtered out doesn't return selected later.
            std::set<int64_t> kept;
            for (const auto& event : events()) {
                if (selection_.count(event.id))
                    kept.insert(event.id);
            }
            selection_ = std::move(kept);
            selectTableRows();
            refreshCounts();
            refreshHeader();
            refreshDetail();
            refreshOverlay();
            emit eventsLoaded();
        });
}

void ImportHistoryView::selectTableRows()
{
    // Without the flag, the selection handler would take this change for the user's and rebuild
    // selection_ from it.
    syncing_ = true;
    QItemSelection rows;
    const auto& list = events();
    for (size_t i = 0; i < list.size(); ++i) {
        // Each range covers the row from the first column to the last, because selectedRows()
        // reports only rows that are selected in full.
        if (selection_.count(list[i].id))
            rows.select(eventsModel_->index(int(i), 0), eventsModel_->index(int(i), ImportEventsModel::columnCount_ - 1));
    }
    // ClearAndSelect replaces the old highlight in one step; with no matching ids it just clears
    // it.
    table_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

int ImportHistoryView::statusColumnWidth() const
{
    // Every outcome's label whole, with its dot, as the table's delegate sizes such a cell; and
    // the column's own heading with its sort mark.
    QStyleOptionViewItem option;
    option.initFrom(table_);
    option.font = table_->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    // The same size as the pixmap that the model draws for the outcome's dot.
    option.decorationSize = QSize(16, 16);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Starting from the heading's own width keeps the column wide enough for it even when every
    // label is shorter.
    int widest = table_->horizontalHeader()->sectionSizeHint(ImportEventsModel::status);
    for (ImportEvent::Outcome outcome : allImportOutcomes()) {
        option.text = history::shortLabel(outcome);
        widest = std::max(widest, table_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), table_).width());
    }
    return widest + 8;
}

int ImportHistoryView::whenColumnWidth() const
{
    // The times are set in the fixed-pitch font: the widest one is the longest month's name
    // with a two-digit day and hour, measured in the user's locale.
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        // Day 28 has two digits, and 12 has two digits in both the 12-hour and the 24-hour clock.
        // The year doesn't matter, since monthDayTime leaves it out.
        const QDateTime sample(QDate(2000, month, 28), QTime(12, 58, 58));
        widest = std::max(widest, metrics.horizontalAdvance(history::monthDayTime(dateFromSeconds(double(sample.toSecsSinceEpoch())))));
    }
    // The cell's margins on both sides, as the style draws them, and a little air.
    const int margin = table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1;
    return widest + 2 * margin + 12;
}

// Rebuilds the whole list from runs_ and the import's state, then puts the current row back by run
// id.
void ImportHistoryView::refreshRunsList()
{
    // clear and setCurrentItem both emit currentItemChanged, which would otherwise be written to
    // the memory as a choice of run.
    syncing_ = true;
    runsList_->clear();
    auto* all = new QListWidgetItem(QStringLiteral("All Imports"), runsList_);
    all->setData(Qt::UserRole, qlonglong(0));
    // A fresh item has no size of its own yet (its hint is -1 × -1): the row is one line of
    // the list's text with the same padding as the runs' rows.
    all->setSizeHint(QSize(0, runsList_->fontMetrics().height() + 12));
    const int64_t chosen = uses_.memory.historyRun();
    // "All Imports" stays current unless one of the rows has the remembered id.
    QListWidgetItem* current = all;
    for (size_t i = 0; i < runs_.size(); ++i) {
        auto* item = new QListWidgetItem(runsList_);
        item->setData(Qt::UserRole, qlonglong(runs_[i].id));
        QWidget* row = runRow(runs_[i], runStatus(i));
        // The item itself has no text to be measured, so its height comes from the widget placed
        // on it.
        item->setSizeHint(row->sizeHint());
        runsList_->setItemWidget(item, row);
        if (runs_[i].id == chosen)
            current = item;
    }
    runsList_->setCurrentItem(current);
    syncing_ = false;
}

// Copies the remembered filters into the controls. syncing_ is a plain flag and not a counter, so
// another function that sets and clears it must not be called in between, or the rest would run
// unguarded.
void ImportHistoryView::refreshFilterPanel()
{
    syncing_ = true;
    const SectionMemory* memory = &uses_.memory;
    for (auto& [outcome, box] : outcomeBoxes_)
        box->setChecked(memory->historyOutcomes().count(outcome) > 0);
    for (auto [edit, text] : {std::pair{titleField_, memory->historyTitle()}, {artistField_, memory->historyArtist()}, {albumField_, memory->historyAlbum()}}) {
        // Setting a field's text moves its cursor to the end. Skipping equal text lets the user
        // type in the middle of a field while the edit comes back through the memory's signal.
        if (edit->text() != text)
            edit->setText(text);
    }
    if (auto* button = whenGroup_->button(int(when_)))
        button->setChecked(true);
    reset_->setEnabled(filtersAreSet());
    if (runsList_) {
        for (int i = 0; i < runsList_->count(); ++i) {
            // Moves the current row to the remembered run without rebuilding the list.
            if (runsList_->item(i)->data(Qt::UserRole).toLongLong() == memory->historyRun())
                runsList_->setCurrentRow(i);
        }
    }
    syncing_ = false;
}

void ImportHistoryView::refreshCounts()
{
    const QLocale locale;
    for (auto& [outcome, label] : countLabels_) {
        // An outcome without an entry in counts_ shows 0, so a failed count or an empty result
        // doesn't leave old numbers standing.
        auto found = counts_.find(outcome);
        label->setText(locale.toString(found == counts_.end() ? 0 : found->second));
    }
}

// Draws on the chosen run, the loaded events, the range and the search, so it is called after a
// change to any of them.
void ImportHistoryView::refreshHeader()
{
    headerTitle_->setText(headerTitle());
    const auto run = chosenRun();
    headerTime_->setText(run ? history::abbreviatedDateStandardTime(run->started) : QString());
    const QString summary = run ? QString::fromStdString(run->summary) : QString();
    headerSummary_->setVisible(!summary.isEmpty());
    headerSummary_->setText(summary);
    headerSummary_->setToolTip(summary);
    // The style is set to empty for other runs, or the red of a failed run would stay when another
    // one is chosen.
    headerSummary_->setStyleSheet(run && run->failed
                                      ? QStringLiteral("color: %1").arg(history::color(Outcome::failed).name())
                                      : QString());
    linesLabel_->setText(linesLine());
    copyReport_->setEnabled(!events().empty());
}

void ImportHistoryView::refreshDetail()
{
    // The pane gets copies of the selected events in table order, with the music folder to find
    // their files.
    detail_->setEvents(chosenEvents(selection_), uses_.library.folders().music);
}

void ImportHistoryView::refreshOverlay()
{
    const auto [title, description] = emptyState();
    overlay_->setVisible(!title.isEmpty());
    // The label reads its text as markup and the title can contain the search text, so both parts
    // are escaped; otherwise a "<" typed in the search would vanish or change the formatting.
    overlay_->setText(QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), description.toHtmlEscaped()));
    overlay_->setGeometry(table_->viewport()->rect());
}

std::vector<ImportEvent> ImportHistoryView::chosenEvents(const std::set<int64_t>& ids) const
{
    std::vector<ImportEvent> chosen;
    // Going through the events and not the ids gives the result in table order, so copied lines
    // follow the current sort. Ids that aren't loaded are skipped.
    for (const auto& event : events()) {
        if (ids.count(event.id))
            chosen.push_back(event);
    }
    return chosen;
}

// Works out the files and the text before the menu opens, and the actions hold copies of them, so
// a reload while the menu is open doesn't change what they act on. The menu belongs to `parent`;
// the caller decides when it is shown and deleted.
QMenu* ImportHistoryView::contextMenu(const std::set<int64_t>& ids, QWidget* parent)
{
    const auto chosen = chosenEvents(ids);
    // Singular or plural follows the number of lines, not the number of files found.
    const bool one = chosen.size() == 1;
    std::vector<std::filesystem::path> originals;
    std::vector<std::filesystem::path> copies;
    for (const auto& event : chosen) {
        if (auto original = history::originalFile(event))
            originals.push_back(*original);
        if (auto copy = history::copyFile(event, uses_.library.folders().music))
            copies.push_back(*copy);
    }
    // Filtering before the actions are made lets each one be disabled when it has no file to show.
    originals = existingFiles(originals);
    copies = existingFiles(copies);

    auto* menu = new QMenu(parent);
    auto* showOriginals = menu->addAction(one ? QStringLiteral("Show Original in File Manager") : QStringLiteral("Show Originals in File Manager"));
    showOriginals->setEnabled(!originals.empty());
    // The menu is the connection's context object, so the connection ends with the menu.
    connect(showOriginals, &QAction::triggered, menu, [originals] { revealFiles(originals); });
    auto* showCopies = menu->addAction(one ? QStringLiteral("Show Folvia's Copy in File Manager") : QStringLiteral("Show Folvia's Copies in File Manager"));
    showCopies->setEnabled(!copies.empty());
    connect(showCopies, &QAction::triggered, menu, [copies] { revealFiles(copies); });
    menu->addSeparator();
    const QString text = history::report(chosen, uses_.library.folders().music);
    auto* copyLines = menu->addAction(QStringLiteral("Copy Lines"));
    connect(copyLines, &QAction::triggered, menu, [text] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
    return menu;
}

std::vector<std::filesystem::path> ImportHistoryView::doubleClickFiles(const std::set<int64_t>& ids) const
{
    std::vector<std::filesystem::path> found;
    for (const auto& event : chosenEvents(ids)) {
        // The app's copy is tried first and the original only if the copy is missing. The break
        // allows one file per event, so two lines give at most two files.
        for (const auto& file : {history::copyFile(event, uses_.library.folders().music), history::originalFile(event)}) {
            std::error_code error;
            // Passing an error code makes a path that can't be checked count as missing, where the
            // other overload would throw.
            if (file && std::filesystem::exists(*file, error)) {
                found.push_back(*file);
                break;
            }
        }
    }
    return found;
}

// Takes every line in the table, selected or not, in its current order. The header ends with a
// line break, so the first block starts on a new line.
QString ImportHistoryView::reportText() const
{
    return history::reportHeader(chosenRun(), when_) + history::report(events(), uses_.library.folders().music);
}

void ImportHistoryView::copyReport()
{
    // With no lines the clipboard keeps what it had.
    if (events().empty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(reportText());
}

}
