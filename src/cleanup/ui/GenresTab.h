#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/GenreAlbum.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/FoundList.h"
#include "cleanup/ui/PhasedTab.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace folvia {

class FixBar;
class LazyRows;

// "Ambient 9 · 17 1 · No Genre 2": an album's genre counts, names as stored.
QString genreMix(const GenreAlbum& album, const QString& between, const QString& afterName);

// The Clear Winners phase of the Genres tab: every album whose genre is plain, set in one go.
class GenreWinnersView : public QWidget {
    Q_OBJECT
public:
    GenreWinnersView(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setWinners(const std::vector<GenreAlbum>& winners);

    std::vector<GenreAlbum> included() const;
    // "12 albums, 87 songs to set · 3 left to do one by one".
    static QString summary(const std::vector<GenreAlbum>& included, size_t winners);
    // "Set 1 Album's Genre", "Set 3 Albums' Genres".
    static QString fixTitle(size_t included);

    QListWidget* list() const { return list_; }
    QLabel* summaryLabel() const;
    QCheckBox* saveRules() const { return saveRules_; }
    QPushButton* fixButton() const;
    QLabel* progressLabel() const;

private:
    void refresh();
    QWidget* makeRow(const GenreAlbum& album, QWidget* parent);

    CleanupViewUses uses_;
    std::vector<GenreAlbum> winners_;
    QStackedLayout* listStack_;
    QListWidget* list_;
    LazyRows* rows_;
    FixBar* bar_;
    QCheckBox* saveRules_;
};

// One album of the Mixed Genres or No Genre phase: its songs and genres, and one genre to give
// every song, picked from likely genres, from the library's others, or typed.
class GenreAlbumDetail : public QWidget {
    Q_OBJECT
public:
    struct Option {
        std::string name;
        QString note;
        bool operator==(const Option&) const = default;
    };
    enum class Source { listed,
                        menu,
                        typed };

    GenreAlbumDetail(const CleanupViewUses& uses, GenreAlbum album, std::vector<std::string> allGenres,
                     std::function<void()> skip, QWidget* parent = nullptr);

    static std::vector<Option> options(const GenreAlbum& album);
    static QString caption(const GenreAlbum& album);
    // "2-5" for disc 2 track 5, "5", or empty without a track number.
    static QString number(const GenreAlbum::Song& song);

    std::string chosen() const;
    // The songs whose genre differs from the chosen one; 0 when none is chosen.
    int changing() const;
    void pick(const std::string& option);
    void pickFromMenu(const std::string& genre);
    void type(const QString& genre);
    QPushButton* setButton() const { return set_; }
    QComboBox* menu() const { return menu_; }
    QCheckBox* saveRule() const { return saveRule_; }
    QPushButton* correctButton() const { return correct_; }
    QWidget* songTable() const { return table_; }

private:
    void refresh();

    CleanupViewUses uses_;
    GenreAlbum album_;
    std::vector<Option> options_;
    std::string picked_;
    std::string fromMenu_;
    QString typed_;
    Source source_ = Source::listed;
    std::vector<Choice*> choices_;
    Choice* menuChoice_;
    QComboBox* menu_;
    TypedChoice* typedChoice_;
    QCheckBox* saveRule_;
    QPushButton* set_;
    QPushButton* correct_ = nullptr;
    QWidget* table_;
    std::vector<QLabel*> becomes_;
    QLabel* becomesHeader_;
};

// The Genres tab: Clear Winners, Mixed Genres and No Genre.
class GenresTab : public PhasedTab {
    Q_OBJECT
public:
    // In the picker's order.
    enum class Phase { winners,
                       mixed,
                       bare };

    GenresTab(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setFound(const CleanupFound& found) override;

    Phase phase() const { return Phase(phaseIndex()); }
    void setPhase(Phase phase) { setPhaseIndex(int(phase)); }
    static QString phaseWord(Phase phase);

    // The albums of each phase, from the findings and the albums left out of the bulk fix.
    struct Phases {
        std::vector<GenreAlbum> winners;  // every album with a clear winner
        size_t included = 0;              // winners not left out
        std::vector<GenreAlbum> mixed;
        std::vector<GenreAlbum> bare;
    };
    static Phases phases(const std::vector<GenreAlbum>& albums, const std::set<std::string>& leftOut);
    // Whether every word of the filter (split at spaces) is in the artist or the title.
    static bool passes(const GenreAlbum& album, const QString& filter);
    static QString headline(Phase phase, size_t shown);
    static QString detailLine(const GenreAlbum& album);

    GenreWinnersView* winnersView() const { return winners_; }
    FoundList* list() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QWidget* detail() const { return detail_; }
    const std::optional<QString>& selection() const { return selection_; }
    void select(const std::optional<QString>& id);
    void skip();

private:
    void refresh() override;
    void showDetail();
    std::vector<GenreAlbum> shownAlbums() const;

    CleanupViewUses uses_;
    std::vector<GenreAlbum> albums_;
    std::vector<std::string> allGenres_;
    GenreWinnersView* winners_;
    QWidget* listPage_;
    FoundList* list_;
    QLineEdit* filter_;
    QVBoxLayout* detailHolder_;
    QWidget* detail_ = nullptr;
    std::optional<QString> detailOf_;
    std::optional<QString> selection_;
    std::vector<QString> shownIDs_;
    bool first_ = true;
};

}
