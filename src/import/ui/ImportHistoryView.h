#pragma once

#include "import/ui/ImportHistoryText.h"
#include "store/LibraryStore.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;

namespace folvia {

class EventDetail;
class BrowseController;
class ImportController;
class ImportEventsModel;
class LibraryController;
class NoticeBoard;
class SectionMemory;

// What the import history page reads and follows.
struct ImportHistoryUses {
    LibraryController& library;
    BrowseController& browse;
    ImportController& imports;
    NoticeBoard& notices;
    SectionMemory& memory;
};

// The import history page: a filter panel and the list of runs on the left; on the right a
// header, the table of matching events and the detail pane. It only reads the history; its
// filters live in the app's SectionMemory (the time range in the settings) so they outlast
// the page, which is built afresh each time it is shown.
class ImportHistoryView : public QWidget {
    Q_OBJECT
public:
    using When = history::When;
    static constexpr const char* whenKey = "importHistoryWhen";

    explicit ImportHistoryView(const ImportHistoryUses& uses, QWidget* parent = nullptr);
    ~ImportHistoryView() override;

    When when() const { return when_; }
    void setWhen(When when);
    const std::vector<ImportRun>& runs() const { return runs_; }
    const std::vector<ImportEvent>& events() const;
    const std::map<ImportEvent::Outcome, int>& counts() const { return counts_; }
    const std::set<int64_t>& selection() const { return selection_; }
    void setSelection(const std::set<int64_t>& ids);
    ImportEventsModel* eventsModel() const { return eventsModel_; }

    LibraryStore::ImportEventFilter filter() const;
    bool filtersAreSet() const;
    QString linesLine() const;
    // "All Imports", "All Imports · 7 Days" or the chosen run's title.
    QString headerTitle() const;
    // Whether the run at `index` of runs() is the import going on now.
    bool isRunning(size_t index) const;
    // The status line of a run row.
    QString runStatus(size_t index) const;
    // The empty-state overlay's title and description; both empty while events are shown.
    std::pair<QString, QString> emptyState() const;

    // The filter panel's Reset: all outcomes, empty fields, all times; run and search stay.
    void reset();

    void loadRuns();
    void loadEvents();

    // The context menu for the lines with these IDs (kept in table order).
    QMenu* contextMenu(const std::set<int64_t>& chosen, QWidget* parent);
    // The double-click: each line's copy, else its original, when there.
    std::vector<std::filesystem::path> doubleClickFiles(const std::set<int64_t>& chosen) const;
    // Copy Report's text: the header lines, then the report of all events shown.
    QString reportText() const;
    void copyReport();

signals:
    void runsLoaded();
    void eventsLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    // Wide enough for every time the "When" column can show.
    int whenColumnWidth() const;
    int statusColumnWidth() const;
    QWidget* buildFilterPanel();
    QWidget* buildRight();
    void scheduleRuns();
    void scheduleEvents();
    void applyRuns(std::vector<ImportRun> runs);
    void refreshRunsList();
    void refreshHeader();
    void refreshCounts();
    void refreshFilterPanel();
    void refreshDetail();
    void refreshOverlay();
    void selectTableRows();
    std::vector<ImportEvent> chosenEvents(const std::set<int64_t>& ids) const;
    std::optional<ImportRun> chosenRun() const;

    ImportHistoryUses uses_;
    When when_ = When::all;
    std::vector<ImportRun> runs_;
    std::map<ImportEvent::Outcome, int> counts_;
    std::set<int64_t> selection_;
    ImportEventsModel* eventsModel_;

    QString runsKey_;
    QString eventsKey_;
    int64_t runsGeneration_ = 0;
    int64_t eventsGeneration_ = 0;
    QTimer* eventsPause_;
    bool syncing_ = false;

    QPushButton* reset_ = nullptr;
    std::map<ImportEvent::Outcome, QCheckBox*> outcomeBoxes_;
    std::map<ImportEvent::Outcome, QLabel*> countLabels_;
    QLineEdit* titleField_ = nullptr;
    QLineEdit* artistField_ = nullptr;
    QLineEdit* albumField_ = nullptr;
    QButtonGroup* whenGroup_ = nullptr;
    QListWidget* runsList_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerTime_ = nullptr;
    QLabel* headerSummary_ = nullptr;
    QLabel* linesLabel_ = nullptr;
    QToolButton* copyReport_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* overlay_ = nullptr;
    EventDetail* detail_ = nullptr;
};

}
