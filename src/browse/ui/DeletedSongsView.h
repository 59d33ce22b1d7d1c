#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/Records.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class QMenu;
class QPushButton;
class QTableView;

namespace folvia {

class DeletedSongsModel;
class PageHeader;
class UnavailableView;

// The Deleted Songs page: the songs deleted from the library, which imports leave out and
// which can be put back or deleted for good. Its selection is the model's deleted-song
// selection, so the info pane shows what is selected here.
class DeletedSongsView : public QWidget {
    Q_OBJECT
public:
    explicit DeletedSongsView(const BrowseViewUses& uses, QWidget* parent = nullptr);

    DeletedSongsModel* songsModel() const { return songs_; }
    QTableView* tableView() const { return view_; }
    PageHeader* header() const { return header_; }
    QPushButton* putBackButton() const { return putBack_; }
    QPushButton* purgeButton() const { return purge_; }
    const std::set<int64_t>& selection() const { return selection_; }
    // The songs the page's buttons act on: the selected ones, else every listed one.
    std::vector<DeletedTrack> chosen() const;
    // The permanent-deletion question while it shows.
    QMessageBox* confirmation() const { return confirmation_; }
    // The unavailable view over an empty list, when one shows.
    UnavailableView* emptyView() const;

    QMenu* contextMenu(const std::set<int64_t>& ids, QWidget* parent);
    void primaryAction(const std::set<int64_t>& ids);
    void confirmPurge();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void onLoaded();
    void takeTableSelection();
    void takeModelSelection();
    void pushSelection();
    void applySelection();
    void refresh();
    void play(const std::vector<DeletedTrack>& songs);

    BrowseViewUses uses_;
    DeletedSongsModel* songs_;
    QTableView* view_;
    PageHeader* header_;
    QPushButton* putBack_;
    QPushButton* purge_;
    UnavailableView* empty_;
    UnavailableView* noResults_;
    std::set<int64_t> selection_;
    QPointer<QMessageBox> confirmation_;
    bool applying_ = false;
    std::optional<std::pair<int64_t, QString>> loadedKey_;
};

}
