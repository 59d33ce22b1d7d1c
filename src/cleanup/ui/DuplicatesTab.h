#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/ClearWinnerRules.h"
#include "cleanup/DuplicateGroup.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/FindingsTab.h"
#include "cleanup/ui/PhasedTab.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace folvia {

class FixBar;
class LazyRows;

// Where the duplicate groups of one load go under the rules in force: the pairs the rules
// decide (Clear Winners) and every other group shown (One by One).
struct DuplicateSplit {
    std::vector<DuplicateGroup> shown;     // the groups the rules consider
    std::vector<ClearWinner> winners;      // decided pairs, left-out ones included
    std::set<std::string> handled;         // ids of the decided pairs not left out
    std::vector<DuplicateGroup> oneByOne;  // shown groups not handled, in order
    int acrossAlbums = 0;                  // loaded groups whose copies lie on several albums
    bool hasPairs = false;                 // some shown group has exactly two copies

    static DuplicateSplit of(const std::vector<DuplicateGroup>& groups, const ClearWinnerRules& rules,
                             const std::set<std::string>& leftOut);
};

// One pair as shown: the rules' choice, or the copy the user chose to keep by hand.
struct ShownPair {
    ClearWinner pair;
    bool swapped = false;  // the copy kept is not the rules' choice
    bool included = true;

    // The pairs as the list shows them, under the hand-made swaps and left-out marks.
    static std::vector<ShownPair> of(const std::vector<ClearWinner>& winners,
                                     const std::map<std::string, int64_t>& swapped,
                                     const std::set<std::string>& leftOut);
};

// "Remove 1 Copy", "Remove 1,234 Copies".
QString removeTitle(int64_t count);

// The rules of the Clear Winners phase, edited in place: every edit stores new rules at once.
class ClearWinnerRulesPane : public QWidget {
    Q_OBJECT
public:
    ClearWinnerRulesPane(const CleanupViewUses& uses, QWidget* parent = nullptr);
    // The groups the rules show; their places make the Sources section.
    void setGroups(const std::vector<DuplicateGroup>& groups);

    QListWidget* rulesList() const { return rules_; }
    QListWidget* formatsList() const { return formats_; }
    QListWidget* placesList() const { return places_; }
    QCheckBox* acrossAlbums() const { return acrossAlbums_; }

    static QString ruleTitle(ClearWinnerRules::Rule rule);
    static QString formatText(const std::string& format);
    // The rules after the rows of a section were put in a new order, as `now` lists them.
    static ClearWinnerRules withPlaces(const ClearWinnerRules& rules, const std::vector<std::string>& shownOrder);

private:
    void refresh();
    void setReloading(bool reloading);
    void rowsMoved(QListWidget* list);

    CleanupViewUses uses_;
    std::vector<std::string> ranked_;
    std::set<std::string> present_;
    QListWidget* rules_;
    QListWidget* formats_;
    QListWidget* places_;
    QCheckBox* acrossAlbums_;
    bool refreshing_ = false;
};

// The pairs the rules decided, each with the copy to keep and the copy to remove, removed
// together after one confirmation.
class ClearWinnersView : public QWidget {
    Q_OBJECT
public:
    ClearWinnersView(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setData(const std::vector<ClearWinner>& winners, const std::vector<DuplicateGroup>& groups);

    std::vector<ShownPair> shown() const;
    std::vector<ClearWinner> included() const;
    // "3 to remove, freeing 9.4 MB · 1 swapped · 2 left for One by One".
    static QString summary(const std::vector<ShownPair>& shown);

    QListWidget* list() const { return list_; }
    QLabel* summaryLabel() const;
    QPushButton* removeButton() const;
    QProgressBar* progressBar() const;
    QLabel* progressLabel() const;
    ClearWinnerRulesPane* rulesPane() const { return rulesPane_; }
    // Removes the included pairs as shown, as the confirmation's destructive button does.
    void confirm();

signals:
    // The Remove button asks for confirmation; the view answers with a dialog of its own.
    void confirming();

private:
    void refresh();

    CleanupViewUses uses_;
    std::vector<ClearWinner> winners_;
    std::vector<ShownPair> pairs_;  // as the list shows them
    LazyRows* rows_;
    ClearWinnerRulesPane* rulesPane_;
    QStackedLayout* listStack_;
    QListWidget* list_;
    FixBar* bar_;
};

// One copy in a card of a One by One group.
class CopyCard : public QFrame {
    Q_OBJECT
public:
    CopyCard(const CleanupViewUses& uses, const DuplicateGroup::Copy& copy, QWidget* parent = nullptr);
    void set(bool isKeeper, bool removing, bool canRemove, const std::optional<QString>& note);
    QCheckBox* removeBox() const { return removeBox_; }
    QLabel* badge() const { return badge_; }
    // "MP3 · 320 kbps", "FLAC · 44.1 kHz", "MP3".
    static QString kind(const Track& track);

signals:
    void removingChanged(bool removing);

private:
    DuplicateGroup::Copy copy_;
    QLabel* badge_;
    QCheckBox* removeBox_;
    QLabel* note_;
};

// One group of copies: a card per copy with a tick on each copy to remove, what removing them
// does, and the buttons.
class DuplicateDetail : public QWidget {
    Q_OBJECT
public:
    DuplicateDetail(const CleanupViewUses& uses, DuplicateGroup group, std::function<void()> skip, QWidget* parent = nullptr);

    const std::set<int64_t>& removing() const { return removing_; }
    void setRemoving(int64_t id, bool removing);
    // The best copy left unticked.
    std::optional<DuplicateGroup::Copy> keeper() const;
    static QString caption(const DuplicateGroup& group);
    static QString explanation(const DuplicateGroup& group, const std::set<int64_t>& removing);
    static std::optional<QString> note(const DuplicateGroup& group, const DuplicateGroup::Copy& copy);
    const std::vector<CopyCard*>& cards() const { return cards_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* explanationLabel() const { return explanation_; }

private:
    void refresh();

    CleanupViewUses uses_;
    DuplicateGroup group_;
    std::set<int64_t> removing_;
    std::vector<CopyCard*> cards_;
    QLabel* explanation_;
    QPushButton* remove_;
};

// The groups the rules don't settle, one at a time.
class OneByOneDuplicates : public FindingsTab {
    Q_OBJECT
public:
    OneByOneDuplicates(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setFound(const CleanupFound&) override {}
    void setGroups(const std::vector<DuplicateGroup>& groups, int acrossAlbums);
    // "Probably the same song · 12 to tidy · 3 on different albums", or "No duplicates".
    static QString heading(const std::vector<DuplicateGroup>& groups);
    static FoundRow::Content row(const DuplicateGroup& group);
    QCheckBox* acrossAlbumsBox() const { return acrossBox_; }

protected:
    QWidget* makeDetail(const QString& id) override;
    QString allClearText() const override
    {
        return QStringLiteral("No song is in the library twice. (The same file found twice is already one song.)");
    }

private:
    CleanupViewUses uses_;
    std::vector<DuplicateGroup> groups_;
    QCheckBox* acrossBox_;
};

// The Duplicates tab: Clear Winners and One by One, split afresh from the loaded groups, the
// rules and the left-out marks whenever any of them changes.
class DuplicatesTab : public PhasedTab {
    Q_OBJECT
public:
    // In the picker's order.
    enum class Phase { clearWinners,
                       oneByOne };

    DuplicatesTab(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setFound(const CleanupFound& found) override;

    Phase phase() const { return Phase(phaseIndex()); }
    void setPhase(Phase phase) { setPhaseIndex(int(phase)); }
    static QString phaseWord(Phase phase);
    ClearWinnersView* clearWinners() const { return clearWinners_; }
    OneByOneDuplicates* oneByOne() const { return oneByOne_; }

private:
    void refresh() override;

    CleanupViewUses uses_;
    std::vector<DuplicateGroup> groups_;
    ClearWinnersView* clearWinners_;
    OneByOneDuplicates* oneByOne_;
};

}
