/*
 * Runs the finders in one background load and shows their lists in the tab picked, with counts on
 * the picker. load() starts a task, whose result lands in found_ and is then handed to the tab
 * shown, the labels, the overlay and the Saved Fixes sheet if it is open. A change of the library
 * version or the cleanup version starts another load, so loads can overlap, and two counters
 * decide whose lists are kept and when loading is over. Changing tabs goes through setTab and
 * showTab, which build a new view and give it the lists already held, without a new load.
 */
#include "cleanup/ui/CleanupView.h"

#include "app/library/LibraryController.h"
#include "app/SongChanges.h"
#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"
#include "app/art/ArtController.h"
#include "cleanup/CleanupFinders.h"
#include "cleanup/CleanupQueries.h"
#include "cleanup/ui/CleanupTabs.h"
#include "cleanup/ui/FoundList.h"
#include "cleanup/ui/RulesSheet.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/LibraryStore.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QTabBar>
#include <QVBoxLayout>

namespace folvia {

namespace {

// A finder that fails leaves only its own list empty.
template <typename List, typename Find>
List orEmpty(const char* what, Find find)
{
    // Catches whatever the finder throws, so that one failure doesn't end the whole load and lose
    // the other lists. The tab then looks the same as when nothing was found; just the log tells
    // the difference.
    try {
        return find();
    } catch (...) {
        logFailure(lcCleanup(), std::string("Couldn't find ") + what);
    }
    return List{};
}

// A tab nobody has plugged in yet.
class EmptyTab : public CleanupTab {
public:
    EmptyTab(const QString& what, QWidget* parent) : CleanupTab(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new AllClear(what, this));
    }
    // The cast to CleanupTab succeeds for this class too, so the section does call this; the text
    // is fixed and the lists are ignored.
    void setFound(const CleanupFound&) override {}
};

}

CleanupPlugins& CleanupPlugins::shared()
{
    // Built on the first call, so code that runs during static initialization can already fill it
    // in. load() copies it at its start, so a function set later takes part from the next load on.
    static CleanupPlugins plugins;
    return plugins;
}

const std::vector<CleanupView::Tab>& CleanupView::allTabs()
{
    // The order must stay that of the enum: the picker's tabs are added in this order, int(tab) is
    // used as an index into them, and a picked index is turned back into a tab through this list.
    // Duplicates, for example, is 3 both ways.
    static const std::vector<Tab> tabs{Tab::artists, Tab::albums, Tab::genres, Tab::duplicates, Tab::playlists, Tab::art};
    return tabs;
}

QString CleanupView::rawValue(Tab tab)
{
    // These texts are the picker's titles and also what is stored as the remembered tab. After a
    // change of wording, a value stored earlier matches no tab and the page opens on Artist Names.
    switch (tab) {
    case Tab::artists:
        return QStringLiteral("Artist Names");
    case Tab::albums:
        return QStringLiteral("Album Names");
    case Tab::genres:
        return QStringLiteral("Genres");
    case Tab::duplicates:
        return QStringLiteral("Duplicates");
    case Tab::playlists:
        return QStringLiteral("Playlists");
    case Tab::art:
        return QStringLiteral("Missing Art");
    }
    return {};
}

std::optional<CleanupView::Tab> CleanupView::tabFromRawValue(const QString& raw)
{
    for (Tab tab : allTabs()) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString CleanupView::remembered(const char* key, const QString& fallback)
{
    // The fallback is used when the key is absent; a stored empty string comes back as it is.
    return QSettings().value(QLatin1String(key), fallback).toString();
}

void CleanupView::remember(const char* key, const QString& value) { QSettings().setValue(QLatin1String(key), value); }

CleanupView::CleanupView(const CleanupViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setWindowTitle(QStringLiteral("Cleanup"));
    // With nothing stored, the empty text matches no tab and the choice falls to artists.
    tab_ = tabFromRawValue(remembered(tabKey, QString())).value_or(Tab::artists);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(0, 6, 0, 6);
    picker_ = new QTabBar(this);
    picker_->setObjectName(QStringLiteral("cleanupPicker"));
    picker_->setAccessibleName(QStringLiteral("Cleanup"));
    picker_->setExpanding(false);
    picker_->setDrawBase(false);
    picker_->setDocumentMode(true);
    for (Tab tab : allTabs())
        picker_->addTab(rawValue(tab));
    pickerRow->addStretch(1);
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);

    content_ = new QWidget(this);
    contentGrid_ = new QGridLayout(content_);
    contentGrid_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content_, 1);

    overlay_ = new QWidget(content_);
    overlay_->setObjectName(QStringLiteral("loadingOverlay"));
    auto* overlayColumn = new QVBoxLayout(overlay_);
    auto* spinner = new QProgressBar(overlay_);
    // A range of 0 to 0 turns the progress bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    overlayColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    overlayColumn->addWidget(new QLabel(QStringLiteral("Looking through the library\u2026"), overlay_), 0,
                             Qt::AlignHCenter);

    // Set before the signal is connected, so restoring the tab doesn't run setTab, which would
    // write the setting again and build a view too early.
    picker_->setCurrentIndex(int(tab_));
    connect(picker_, &QTabBar::currentChanged, this, [this](int index) {
        // QTabBar reports -1 when no tab is current, so the index is checked before it is used.
        if (index >= 0 && size_t(index) < allTabs().size())
            setTab(allTabs()[size_t(index)]);
    });
    connect(&uses_.songChanges, &SongChanges::cleanupWorkChanged, this, &CleanupView::refreshEnabled);
    connect(&uses_.art, &ArtController::missingArtChanged, this, &CleanupView::refreshLabels);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &CleanupView::load);
    connect(&uses_.cleanup, &CleanupController::cleanupVersionChanged, this, &CleanupView::load);

    // The view is made first, because load() delivers its result to tabView_. It starts on empty
    // lists, and as loading_ is true from the beginning the overlay covers that gap.
    showTab();
    refreshLabels();
    refreshEnabled();
    load();
}

void CleanupView::setTab(Tab tab)
{
    // Picking the tab already shown keeps its view, and with it the selection.
    if (tab == tab_ && tabView_)
        return;
    tab_ = tab;
    remember(tabKey, rawValue(tab));
    // Moving the picker emits currentChanged, which enters setTab again. tab_ already has the new
    // value by then, so that inner call returns at once and the view is built a single time. When
    // the change came from the picker itself, the index already agrees.
    if (picker_->currentIndex() != int(tab))
        picker_->setCurrentIndex(int(tab));
    showTab();
}

QWidget* CleanupView::makeTabView(Tab tab)
{
    const CleanupPlugins& plugins = CleanupPlugins::shared();
    switch (tab) {
    case Tab::artists:
        return new ArtistNamesTab(uses_, this, content_);
    case Tab::albums:
        return new AlbumNamesTab(uses_, content_);
    case Tab::genres:
        if (plugins.genresTab)
            return plugins.genresTab(uses_, this);
        return new EmptyTab(QStringLiteral("Every album has one genre."), content_);
    case Tab::duplicates:
        if (plugins.duplicatesTab)
            return plugins.duplicatesTab(uses_, this);
        return new EmptyTab(QStringLiteral("No song is in the library twice."), content_);
    case Tab::playlists:
        return new PlaylistTwinsTab(uses_, content_);
    case Tab::art:
        // Falls back to the placeholder in two cases: no function was given, or the function
        // returned null.
        if (QWidget* art = uses_.missingArtTab ? uses_.missingArtTab() : nullptr)
            return art;
        return new EmptyTab(QStringLiteral("Every album has its art."), content_);
    }
    return nullptr;
}

void CleanupView::showTab()
{
    // Only the tab shown exists: each one starts afresh, with nothing selected, when shown.
    delete tabView_;
    tabView_ = makeTabView(tab_);
    // The plugged-in tabs and the art view are made without being told of content_, so the parent
    // is set here for each of them. Changing a widget's parent hides it, which is why show()
    // follows.
    tabView_->setParent(content_);
    contentGrid_->addWidget(tabView_, 0, 0);
    // The grid allows two widgets in one cell. The overlay is placed over the new view and raised,
    // since a newer sibling would otherwise be stacked above it.
    contentGrid_->addWidget(overlay_, 0, 0, Qt::AlignCenter);
    overlay_->raise();
    tabView_->show();
    // The art view is a plain QWidget as far as this class knows; unless it is a CleanupTab it
    // gets no lists.
    if (auto* tab = qobject_cast<CleanupTab*>(tabView_))
        tab->setFound(found_);
    refreshOverlay();
}

int64_t CleanupView::rawCount(Tab tab) const
{
    switch (tab) {
    case Tab::artists:
        return int64_t(found_.artists.size());
    case Tab::albums:
        return int64_t(found_.albums.size() + found_.splits.size());
    case Tab::genres:
        return int64_t(found_.genres.size());
    case Tab::duplicates:
        return int64_t(found_.duplicates.size());
    case Tab::playlists:
        return int64_t(found_.playlists.size());
    // The load has no list for art; its number comes from the art controller in count().
    case Tab::art:
        return 0;
    }
    return 0;
}

std::optional<int64_t> CleanupView::count(Tab tab) const
{
    if (tab == Tab::duplicates) {
        const CleanupPlugins& plugins = CleanupPlugins::shared();
        // The number on the segment can be lower than the groups found, as the rules may hide
        // some. rawCount() keeps the unfiltered number for the overlay.
        return plugins.shownDuplicates ? plugins.shownDuplicates(uses_, found_.duplicates)
                                       : int64_t(found_.duplicates.size());
    }
    if (tab == Tab::art) {
        // No value means there is no result yet, unlike a finished scan with 0 missing; label()
        // shows the bare title for both.
        if (!uses_.art.missingArt())
            return std::nullopt;
        return int64_t(uses_.art.missingArt()->size());
    }
    return rawCount(tab);
}

QString CleanupView::label(Tab tab) const
{
    const std::optional<int64_t> n = count(tab);
    if (!n || *n < 1)
        return rawValue(tab);
    return rawValue(tab) + QLatin1Char(' ') + QString::number(*n);
}

// Asks for the overlay's own hidden state. isVisible() would be false as well whenever the page
// itself isn't on screen.
bool CleanupView::overlayShown() const { return !overlay_->isHidden(); }

void CleanupView::refreshLabels()
{
    for (Tab tab : allTabs())
        picker_->setTabText(int(tab), label(tab));
}

// Covers the tab just while there is nothing to show in it, so a reload leaves existing rows in
// view. Art is left out because its raw count is always 0, and each load would otherwise cover it.
void CleanupView::refreshOverlay() { overlay_->setVisible(loading_ && tab_ != Tab::art && rawCount(tab_) == 0); }

void CleanupView::refreshEnabled() { content_->setEnabled(!uses_.songChanges.cleanupWork()); }

void CleanupView::setShowingRules(bool showing)
{
    if (showing == showingRules())
        return;
    if (!showing) {
        // The member is cleared before close(), because closing an open dialog emits finished at
        // once. The handler below then sees null and returns, leaving the deletion to this branch.
        RulesSheet* sheet = rulesSheet_;
        rulesSheet_ = nullptr;
        sheet->close();
        sheet->deleteLater();
        return;
    }
    rulesSheet_ = new RulesSheet(uses_, this);
    rulesSheet_->setRules(found_.rules);
    // Runs when the user closes the sheet. Clearing the pointer makes showingRules() false again,
    // and deleteLater is needed because the sheet is still emitting the signal.
    connect(rulesSheet_, &QDialog::finished, this, [this] {
        if (!rulesSheet_)
            return;
        rulesSheet_->deleteLater();
        rulesSheet_ = nullptr;
    });
    rulesSheet_->open();
}

void CleanupView::load()
{
    // The task holds its own shared pointer, so the store stays alive until the finders are done.
    // Without a store nothing starts, and loading_ and found_ stay as they were.
    const std::shared_ptr<LibraryStore> store = uses_.library.store();
    if (!store)
        return;
    loading_ = true;
    refreshOverlay();
    const uint64_t number = ++loadsStarted_;
    const CleanupPlugins plugins = CleanupPlugins::shared();
    tasks::run(
        this,
        [store, plugins] {
            LibraryStore& s = *store;
            CleanupFound found;
            found.artists = orEmpty<std::vector<NameCluster>>("artist spellings", [&] { return artistClusters(s); });
            found.albums = orEmpty<std::vector<NameCluster>>("album spellings", [&] { return albumClusters(s); });
            found.splits = orEmpty<std::vector<SplitAlbum>>("split albums", [&] { return splitAlbums(s); });
            if (plugins.genreAlbums)
                found.genres = orEmpty<std::vector<GenreAlbum>>("genre albums", [&] { return plugins.genreAlbums(s); });
            if (plugins.allGenres)
                found.allGenres = orEmpty<std::vector<std::string>>("genres", [&] { return plugins.allGenres(s); });
            if (plugins.duplicateGroups)
                found.duplicates =
                    orEmpty<std::vector<DuplicateGroup>>("duplicates", [&] { return plugins.duplicateGroups(s); });
            found.playlists = orEmpty<std::vector<PlaylistTwins>>("playlist twins", [&] { return playlistTwins(s); });
            found.rules = orEmpty<std::vector<CleanupRule>>("saved fixes", [&] { return rules(s); });
            return found;
        },
        [this, number, plugins](CleanupFound found) {
            // Meant to run once per load, since it moves its lists into found_. It touches
            // widgets, so it has to run on the GUI thread.
            auto show = [this, number, found = std::move(found)]() mutable {
                // Loads that overlap each assign their lists; an older one never replaces a newer.
                if (number >= loadShown_) {
                    loadShown_ = number;
                    found_ = std::move(found);
                }
                // Only the load started last ends the loading state. If loads 1 and 2 overlap and
                // 1 finishes first, its lists are shown while loading_ stays true until 2 arrives.
                // If 2 finishes first, loadShown_ becomes 2, and the lists of 1 are dropped when
                // it comes in.
                if (number == loadsStarted_)
                    loading_ = false;
                // From here on the steps read found_, so they follow the assignment. They also
                // run, loaded() included, when an older load was dropped, and then repeat the
                // newer lists.
                refreshLabels();
                if (auto* tab = qobject_cast<CleanupTab*>(tabView_))
                    tab->setFound(found_);
                if (rulesSheet_)
                    rulesSheet_->setRules(found_.rules);
                refreshOverlay();
                emit loaded();
            };
            // The user's clear-winner rules are in place before the duplicates are shown and counted.
            if (plugins.loadRules)
                plugins.loadRules(uses_, this, std::move(show));
            else
                show();
        });
}

}
