#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/CleanupRule.h"
#include "cleanup/DuplicateGroup.h"
#include "cleanup/GenreAlbum.h"
#include "cleanup/NameCluster.h"
#include "cleanup/PlaylistTwins.h"
#include "cleanup/SplitAlbum.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QTabBar;

namespace folvia {

class LibraryStore;
class RulesSheet;

// The lists of one load of the Cleanup section; replaced whole by every load.
struct CleanupFound {
    std::vector<NameCluster> artists;
    std::vector<NameCluster> albums;
    std::vector<SplitAlbum> splits;
    std::vector<GenreAlbum> genres;
    std::vector<std::string> allGenres;
    std::vector<DuplicateGroup> duplicates;
    std::vector<PlaylistTwins> playlists;
    std::vector<CleanupRule> rules;
};

// One tab of the Cleanup section. The section hands it the lists of the last load right after
// making it and again after every load; a tab never reads the library itself.
class CleanupTab : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setFound(const CleanupFound& found) = 0;
};

class CleanupView;

// What the Genres and Duplicates tabs plug into the section, from their own files: their
// finders (run in the section's load, off the GUI thread, in the section's order), the loading of
// the clear-winner rules, the count of the duplicates the rules show, and the tabs themselves.
// An empty function leaves its part out: an empty list, no rules to wait for, every group
// counted, a tab saying there is nothing to fix.
struct CleanupPlugins {
    std::function<std::vector<GenreAlbum>(LibraryStore&)> genreAlbums;
    std::function<std::vector<std::string>(LibraryStore&)> allGenres;
    std::function<std::vector<DuplicateGroup>(LibraryStore&)> duplicateGroups;
    // Loads the model's clear-winner rules, then calls `then` on the GUI thread.
    std::function<void(const CleanupViewUses& uses, QObject* context, std::function<void()> then)> loadRules;
    // How many of the groups the Duplicates tab shows under the model's rules.
    std::function<int(const CleanupViewUses& uses, const std::vector<DuplicateGroup>& groups)> shownDuplicates;
    std::function<CleanupTab*(const CleanupViewUses& uses, CleanupView* section)> genresTab;
    std::function<CleanupTab*(const CleanupViewUses& uses, CleanupView* section)> duplicatesTab;

    static CleanupPlugins& shared();
};

// The page of the sidebar's Cleanup destination: one load of every finder, shown in six tabs
// picked with a segmented control whose segments carry their counts. The tab shown is
// remembered ("cleanupTab"); while a cleanup runs the content is disabled but the tabs switch.
class CleanupView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { artists,
                     albums,
                     genres,
                     duplicates,
                     playlists,
                     art };
    static const std::vector<Tab>& allTabs();
    // "Artist Names", "Album Names", "Genres", "Duplicates", "Playlists", "Missing Art".
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(const QString& raw);
    // Where the window's Cleanup memory is kept: the tab, and the phases of the Genres and
    // Duplicates tabs.
    static constexpr const char* tabKey = "cleanupTab";
    static constexpr const char* genresPhaseKey = "genresPhase";
    static constexpr const char* duplicatesPhaseKey = "duplicatesPhase";
    // The remembered value of `key`, or `fallback`.
    static QString remembered(const char* key, const QString& fallback);
    static void remember(const char* key, const QString& value);

    explicit CleanupView(const CleanupViewUses& uses, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    const CleanupFound& found() const { return found_; }
    bool loading() const { return loading_; }
    // The count a segment shows; none for Missing Art before any scan.
    std::optional<int64_t> count(Tab tab) const;
    // The segment's text: the title, then a space and the count when it is above 0.
    QString label(Tab tab) const;
    bool overlayShown() const;

    // Opens or closes the Saved Fixes sheet.
    void setShowingRules(bool showing);
    bool showingRules() const { return rulesSheet_ != nullptr; }
    RulesSheet* rulesSheet() const { return rulesSheet_; }

    QTabBar* picker() const { return picker_; }
    QWidget* content() const { return content_; }
    // The view of the tab shown.
    QWidget* tabView() const { return tabView_; }

    // Loads every finder again (the page does so whenever the library or cleanup state changes).
    void load();

signals:
    // A load has replaced found().
    void loaded();

private:
    void showTab();
    void refreshLabels();
    void refreshOverlay();
    void refreshEnabled();
    int64_t rawCount(Tab tab) const;
    QWidget* makeTabView(Tab tab);

    CleanupViewUses uses_;
    Tab tab_ = Tab::artists;
    CleanupFound found_;
    bool loading_ = true;
    uint64_t loadsStarted_ = 0;
    uint64_t loadShown_ = 0;
    QTabBar* picker_;
    QWidget* content_;
    QGridLayout* contentGrid_;
    QWidget* tabView_ = nullptr;
    QWidget* overlay_;
    RulesSheet* rulesSheet_ = nullptr;
};

}
