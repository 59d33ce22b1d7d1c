/*
 * Builds a page with the list of manifests beside an editor for the open one, and handles the row
 * menu, deletion and drops. Most change signals lead to reload(), which reads the list in a task
 * and then runs redrawList() and showOpen(); a draft change only redraws the rows. The steps share
 * manifests_, open_ and editor_, and open_ may name a manifest that manifests_ doesn't hold, in
 * which case the empty page shows. Changes to the manifests themselves are handed to
 * PhonesController.
 */
#include "sync/ui/ManifestsView.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/phones/PhonesController.h"
#include "app/playlists/PlaylistsController.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/Collation.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"
#include "sync/ui/ManifestEditor.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace folvia {

namespace {

// Keeps open_ between runs. The default of 0 is also what reload() stores when the list is empty.
const QString openKey = QStringLiteral("openManifest");

}

ManifestsView::ManifestsView(const SyncViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setObjectName(QStringLiteral("manifests"));
    setWindowTitle(QStringLiteral("Manifests"));
    open_ = QSettings().value(openKey, 0).toLongLong();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* side = new QWidget(this);
    side->setFixedWidth(240);
    Look::tintSidePanel(side);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    auto* newButton = new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("New…"), side);
    newButton->setObjectName(QStringLiteral("new"));
    auto* newRow = new QHBoxLayout;
    newRow->setContentsMargins(12, 10, 12, 10);
    newRow->addWidget(newButton);
    newRow->addStretch(1);
    sideColumn->addLayout(newRow);
    list_ = new QListWidget(side);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->setDragDropMode(QAbstractItemView::DropOnly);
    // An item view's drag events arrive at its viewport, so the filter sits there and
    // eventFilter() decides before the list's own drop handling runs.
    list_->viewport()->installEventFilter(this);
    sideColumn->addWidget(list_, 1);
    row->addWidget(side);
    row->addWidget(Look::divider(this, Qt::Vertical));

    detail_ = new QStackedWidget(this);
    auto* emptyPage = new QWidget(detail_);
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    empty_ = new UnavailableView(QStringLiteral("square.stack.3d.up"), QStringLiteral("No Manifests"), emptyPage);
    empty_->setDescription(QStringLiteral("A manifest is what Sync puts on a phone: artists, albums, songs and playlists. "
                                          "After a sync the phone holds exactly that."));
    auto* make = new QPushButton(QStringLiteral("New Manifest"), emptyPage);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(empty_);
    emptyColumn->addWidget(make, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    // This page must be added first: showOpen() returns to it by index 0.
    detail_->addWidget(emptyPage);
    row->addWidget(detail_, 1);

    connect(newButton, &QPushButton::clicked, &uses_.phones, &PhonesController::newManifest);
    connect(make, &QPushButton::clicked, &uses_.phones, &PhonesController::newManifest);
    // Clearing and refilling the list also changes the current row. applying_ keeps those changes
    // from being taken for a click, and the range check covers the -1 sent when no row is current.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (applying_ || index < 0 || index >= int(manifests_.size()))
            return;
        setOpen(manifests_[size_t(index)].id);
    });
    // Qt gives this position in viewport coordinates for scroll areas, so it suits itemAt() as it
    // is and is mapped to the screen from the viewport.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (!item)
            return;
        if (QMenu* menu = contextMenu(item->data(Qt::UserRole).toLongLong(), this))
            menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &ManifestsView::reload);
    connect(&uses_.library, &LibraryController::favoritesChanged, this, &ManifestsView::reload);
    connect(&uses_.playlists, &PlaylistsController::playlistVersionChanged, this, &ManifestsView::reload);
    connect(&uses_.phones, &PhonesController::manifestVersionChanged, this, &ManifestsView::reload);
    connect(&uses_.phones, &PhonesController::manifestDraftsChanged, this, &ManifestsView::redrawList);
    connect(&uses_.phones, &PhonesController::revealedManifestChanged, this, &ManifestsView::reveal);
    // A reveal asked for before this page existed sent its signal too early to be heard, so it is
    // picked up here. It runs before reload() so that open_ already names that manifest when the
    // list arrives.
    reveal();
    reload();
}

const ManifestSummary* ManifestsView::find(int64_t id) const
{
    for (const auto& manifest : manifests_) {
        if (manifest.id == id)
            return &manifest;
    }
    return nullptr;
}

QString ManifestsView::countLine(const ManifestSummary& manifest)
{
    return Format::count(manifest.songCount, QStringLiteral("song")) + QStringLiteral(" \u00B7 ")
           + Format::bytes(manifest.bytes);
}

// Returns early only when the page already shows this state: the editor has the id, or there is no
// editor and the id isn't listed. If open_ is 7 from the settings and 7 is listed but has no
// editor, the call goes on and builds one. An unlisted id is kept in open_ too, with the empty
// page showing.
void ManifestsView::setOpen(int64_t id)
{
    if (open_ == id && (editor_ ? editor_->manifestID() == id : !find(id)))
        return;
    open_ = id;
    QSettings().setValue(openKey, qlonglong(id));
    redrawList();
    showOpen();
}

void ManifestsView::reload()
{
    // Only the newest load may fill the list. If two signals start loads 1 and 2 and load 1 ends
    // last, it finds loads_ at 2 and is dropped, so older data can't replace newer.
    const int load = ++loads_;
    tasks::run(
        this,
        [store = uses_.library.store()]() -> std::vector<ManifestSummary> {
            if (!store)
                return {};
            // A failed read ends as an empty list, the same as having no store.
            return attempt(lcSync(), "Couldn't list the manifests", [&] { return folvia::manifests(*store); })
                .value_or(std::vector<ManifestSummary>{});
        },
        [this, load](std::vector<ManifestSummary> list) {
            if (load != loads_)
                return;
            manifests_ = std::move(list);
            // When the open manifest isn't in the new list, the first one takes over: with open_
            // at 7 and ids 3 and 5 listed, open_ becomes 3. An empty list gives 0. While a reveal
            // is waiting, open_ is left for reveal() to set.
            if (!uses_.phones.revealedManifest() && !find(open_)) {
                open_ = manifests_.empty() ? 0 : manifests_.front().id;
                QSettings().setValue(openKey, qlonglong(open_));
            }
            redrawList();
            showOpen();
            emit loaded();
        });
}

void ManifestsView::reveal()
{
    if (const auto id = uses_.phones.revealedManifest()) {
        // The request is cleared before it is acted on. Should clearing it send the signal again,
        // the nested reveal() finds no id and ends.
        uses_.phones.setRevealedManifest(std::nullopt);
        setOpen(*id);
    }
}

// Rows are added in the order of manifests_, and the row handler relies on this when it uses the
// row number as an index. Each row also carries its id, which the menu and the drops read.
void ManifestsView::redrawList()
{
    applying_ = true;
    list_->clear();
    for (const auto& manifest : manifests_) {
        QString text = qstringFromUtf8(manifest.name);
        if (uses_.phones.manifestDraft(manifest.id))
            text += QStringLiteral("  Edited");
        auto* item = new QListWidgetItem(text + u'\n' + countLine(manifest), list_);
        item->setData(Qt::UserRole, qlonglong(manifest.id));
        if (manifest.id == open_)
            list_->setCurrentItem(item);
    }
    applying_ = false;
}

void ManifestsView::showOpen()
{
    const ManifestSummary* manifest = find(open_);
    // An editor that already shows the open manifest is kept across reloads, so its filter and
    // expanded rows aren't lost. It goes only when the id differs or is no longer listed.
    if (editor_ && (!manifest || editor_->manifestID() != manifest->id)) {
        detail_->removeWidget(editor_);
        // removeWidget() doesn't delete the page. Deletion waits for the event loop because the
        // editor's own callbacks can lead back here, for instance through copy(), while its code
        // is still running.
        editor_->deleteLater();
        editor_ = nullptr;
    }
    if (manifest && editor_) {
        return;
    }
    if (!manifest) {
        empty_->setTitle(manifests_.empty() ? QStringLiteral("No Manifests") : QStringLiteral("No Manifest"));
        detail_->setCurrentIndex(0);
        return;
    }
    // The callbacks live as long as the editor, but a reload replaces the elements of manifests_,
    // so they hold a copy and not the pointer.
    const ManifestSummary shown = *manifest;
    editor_ = new ManifestEditor(
        uses_, shown, [this, id = shown.id] { startRename(id); }, [this, shown] { copy(shown); },
        [this, shown] { askToDelete(shown); }, detail_);
    detail_->addWidget(editor_);
    detail_->setCurrentWidget(editor_);
}

// The menu deletes itself when it closes. Its actions hold copies because a reload may replace the
// list while the menu is open.
QMenu* ManifestsView::contextMenu(int64_t id, QWidget* parent)
{
    const ManifestSummary* manifest = find(id);
    if (!manifest)
        return nullptr;
    const ManifestSummary shown = *manifest;
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Rename…"), this, [this, id] { startRename(id); });
    menu->addAction(QStringLiteral("Copy"), this, [this, shown] { copy(shown); });
    menu->addAction(QStringLiteral("Delete…"), this, [this, shown] { askToDelete(shown); });
    return menu;
}

void ManifestsView::startRename(int64_t id)
{
    // Opening comes first so that a listed manifest has its editor before the controller is told
    // that it is being renamed.
    setOpen(id);
    uses_.phones.setRenamingManifest(id);
}

void ManifestsView::copy(const ManifestSummary& manifest)
{
    // The QPointer lets the callback do nothing when the page is gone by the time the copy has its
    // id.
    uses_.phones.copyManifest(manifest.id, [view = QPointer(this)](int64_t copy) {
        if (view)
            view->setOpen(copy);
    });
}

void ManifestsView::askToDelete(const ManifestSummary& manifest)
{
    // deleting_ is a QPointer and becomes null when the closed box is deleted, so one confirmation
    // at a time can be up without any resetting.
    if (deleting_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning,
                                QStringLiteral("Delete \u201C") + qstringFromUtf8(manifest.name) + QStringLiteral("\u201D?"),
                                QStringLiteral("Phones keep the songs it put on them until the next sync."),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteManifest"));
    QPushButton* yes = box->addButton(QStringLiteral("Delete Manifest"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // This runs however the box is closed, so the clicked button decides. The id is captured by
    // value because the reference may not outlast this call, as open() returns at once.
    connect(box, &QMessageBox::finished, this, [this, box, yes, id = manifest.id] {
        if (box->clickedButton() == yes)
            uses_.phones.deleteManifest(id);
    });
    deleting_ = box;
    box->open();
}

void ManifestsView::include(std::vector<SongDrag> items, int64_t id)
{
    uses_.phones.includeInManifest(std::move(items), id);
}

bool ManifestsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two. Deciding on each move lets acceptance follow the pointer between a row and the
            // blank space below.
            auto* drag = static_cast<QDropEvent*>(event);
            QListWidgetItem* item = list_->itemAt(drag->position().toPoint());
            if (item && SongDrag::fromMimeData(drag->mimeData())) {
                drag->acceptProposedAction();
                return true;
            }
            drag->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QListWidgetItem* item = list_->itemAt(drop->position().toPoint());
            auto payload = SongDrag::fromMimeData(drop->mimeData());
            if (item && payload) {
                drop->acceptProposedAction();
                include({*payload}, item->data(Qt::UserRole).toLongLong());
            }
            // Returning true even for a refused drop keeps the list from inserting the dropped
            // data as rows of its own.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}
