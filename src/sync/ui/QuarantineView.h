#pragma once

#include "import/Quarantine.h"

#include "sync/ui/SyncViewUses.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <set>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
#include <QMessageBox>
class QPushButton;

namespace folvia {

class UnavailableView;

// The Quarantine page: songs a sync brought up from a phone and set aside, out of the library.
// They can be imported into the library or deleted; a delete asks first, naming how many,
// since these songs exist nowhere else, and their files go to the Trash.
class QuarantineView : public QWidget {
    Q_OBJECT
public:
    explicit QuarantineView(const SyncViewUses& uses, QWidget* parent = nullptr);

    const std::vector<QuarantinedSong>& songs() const { return songs_; }
    const std::set<int64_t>& selection() const { return selection_; }
    void setSelection(std::set<int64_t> ids);
    // The selected songs, else every listed one.
    std::vector<QuarantinedSong> chosen() const;
    QListWidget* list() const { return list_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* deleteButton() const { return delete_; }
    UnavailableView* emptyView() const { return empty_; }
    // The delete question while it shows.
    QMessageBox* confirmation() const { return confirmation_; }
    // None when no listed song has one of the ids.
    QMenu* contextMenu(const std::set<int64_t>& ids, QWidget* parent);
    // Asks before deleting the songs; deletes them when the user agrees.
    void confirmDelete(std::vector<QuarantinedSong> songs);

    // The second line of a row: artist and album, each left out when empty.
    static QString detailLine(const QuarantinedSong& song);

signals:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reload();
    void show(std::vector<QuarantinedSong> songs);
    void takeListSelection();
    void refresh();
    std::vector<QuarantinedSong> withIDs(const std::set<int64_t>& ids) const;

    SyncViewUses uses_;
    std::vector<QuarantinedSong> songs_;
    std::set<int64_t> selection_;
    QListWidget* list_;
    QPushButton* import_;
    QPushButton* delete_;
    UnavailableView* empty_;
    QPointer<QMessageBox> confirmation_;
    bool applying_ = false;
    int generation_ = 0;
};

}
