#pragma once

#include "sync/ManifestTree.h"
#include "sync/SyncRecords.h"

#include "sync/ui/SyncViewUses.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace folvia {

// The editor of one manifest: its name, its buttons, the totals and fit lines, the library
// browser with its ticks and the playlists pane. Changes collect in the controller's draft of the
// manifest until saved or cancelled.
class ManifestEditor : public QWidget {
    Q_OBJECT
public:
    enum class Bulk { selectAll,
                      deselectAll };
    struct Undo {
        ManifestRules before;
        ManifestRules after;
        QString label;
    };

    ManifestEditor(const SyncViewUses& uses, ManifestSummary manifest, std::function<void()> rename,
                   std::function<void()> copy, std::function<void()> remove, QWidget* parent = nullptr);

    int64_t manifestID() const { return manifest_.id; }
    // The current rules: the draft when there is one, else the saved rules.
    ManifestRules rules() const;
    bool edited() const;
    bool filtering() const;
    const std::optional<ManifestLibrary>& library() const { return library_; }
    const ManifestRules& saved() const { return saved_; }
    const std::vector<ManifestTree::Node>& tree() const { return tree_; }
    std::vector<std::pair<const ManifestTree::Node*, int>> visibleRows() const;
    const std::optional<Undo>& undo() const { return undo_; }

    // Every change of the rules goes through here; a result equal to the saved rules drops the draft.
    void update(const std::function<void(ManifestRules&)>& change);
    void setAll(bool value);
    void ask(Bulk bulk);
    void toggleOpen(const ManifestTree::NodeID& id);
    void toggleRow(const ManifestTree::Node& node);
    void togglePlaylist(const std::string& uuid);
    void setMode(ManifestTree::BrowseMode mode);
    void setFilter(const QString& text);
    void commitName();
    void save();
    void useUndo();

    // The widgets, for tests.
    QLabel* nameLabel() const { return nameLabel_; }
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* deselectAllButton() const { return deselectAll_; }
    QPushButton* undoButton() const { return undoButton_; }
    QCheckBox* favoritesBox() const { return favorites_; }
    QLabel* totalsLine() const { return totals_; }
    QListWidget* rowsList() const { return rows_; }
    QListWidget* playlistsList() const { return playlists_; }
    QLabel* browserEmpty() const { return browserEmpty_; }
    QLabel* playlistsEmpty() const { return playlistsEmpty_; }
    QMessageBox* confirmation() const { return confirmation_; }

    // The header's words.
    static QString totalsText(const ManifestRules::Totals& totals, bool edited);
    // The fit line of a phone: its text and whether the manifest fits.
    static std::pair<QString, bool> fitLine(int64_t bytes, const QString& phone, int64_t freeBytes, int64_t appBytes);
    static QString bulkTitle(Bulk bulk, bool filtering);

signals:
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void rebuild();
    void redraw();
    void redrawRows();
    void redrawPlaylists();
    void redrawHeader();
    void startRenaming();

    SyncViewUses uses_;
    ManifestSummary manifest_;
    std::function<void()> rename_, copy_, remove_;
    std::optional<ManifestLibrary> library_;
    ManifestRules saved_;
    ManifestTree::BrowseMode mode_ = ManifestTree::BrowseMode::artists;
    QString filter_;
    std::vector<ManifestTree::Node> tree_;
    std::set<ManifestTree::NodeID> expanded_;
    std::set<ManifestTree::NodeID> flipped_;
    std::optional<Undo> undo_;
    std::vector<std::string> shownPlaylists_;
    int loads_ = 0;

    QLabel* nameLabel_;
    QLineEdit* nameField_;
    QPushButton* save_;
    QPushButton* cancel_;
    QCheckBox* favorites_;
    QLabel* totals_;
    QVBoxLayout* fitLines_;
    QStackedWidget* body_;
    QButtonGroup* modes_;
    QLineEdit* filterField_;
    QPushButton* selectAll_;
    QPushButton* deselectAll_;
    QPushButton* undoButton_;
    QListWidget* rows_;
    QLabel* browserEmpty_;
    QPushButton* playlistsSelectAll_;
    QPushButton* playlistsDeselectAll_;
    QListWidget* playlists_;
    QLabel* playlistsEmpty_;
    QMessageBox* confirmation_ = nullptr;
};

}
