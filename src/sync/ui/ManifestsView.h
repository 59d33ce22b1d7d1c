#pragma once

#include "store/SongDrag.h"
#include "sync/SyncRecords.h"

#include "sync/ui/SyncViewUses.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QListWidget;
class QMenu;
#include <QMessageBox>
class QStackedWidget;

namespace folvia {

class ManifestEditor;
class UnavailableView;

// The Manifests page: the manifests on the left, the editor of the open one on the right.
// Songs, albums and artists dropped on a manifest are ticked in it.
class ManifestsView : public QWidget {
    Q_OBJECT
public:
    explicit ManifestsView(const SyncViewUses& uses, QWidget* parent = nullptr);

    const std::vector<ManifestSummary>& manifests() const { return manifests_; }
    int64_t openID() const { return open_; }
    void setOpen(int64_t id);
    ManifestEditor* editor() const { return editor_; }
    UnavailableView* emptyView() const { return empty_; }
    QListWidget* list() const { return list_; }
    QMessageBox* deleteConfirmation() const { return deleting_; }
    // None when no listed manifest has the id.
    QMenu* contextMenu(int64_t id, QWidget* parent);

    void startRename(int64_t id);
    void copy(const ManifestSummary& manifest);
    void askToDelete(const ManifestSummary& manifest);
    void include(std::vector<SongDrag> items, int64_t id);

    // The second line of a row: "1,234 songs · 12 MB".
    static QString countLine(const ManifestSummary& manifest);

signals:
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void reveal();
    void redrawList();
    void showOpen();
    const ManifestSummary* find(int64_t id) const;

    SyncViewUses uses_;
    std::vector<ManifestSummary> manifests_;
    int64_t open_ = 0;
    QListWidget* list_;
    QStackedWidget* detail_;
    UnavailableView* empty_;
    ManifestEditor* editor_ = nullptr;
    QPointer<QMessageBox> deleting_;
    bool applying_ = false;
    int loads_ = 0;
};

}
