/*
 * Builds a page listing quarantined songs and passes the user's import and delete requests to the
 * import and phones controllers. Data comes in through reload(), which reads the store in a task
 * and hands the result to show(); that replaces the songs, rebuilds the rows and calls refresh()
 * to bring the buttons and the empty notice in line. The list widget and selection_ mirror each
 * other, and applying_ marks the times when code rather than the user is changing the list. An
 * empty selection stands for the whole list. Neither import nor delete edits the songs here: a row
 * goes when a later load no longer returns it.
 */
#include "sync/ui/QuarantineView.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/phones/PhonesController.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "store/Collation.h"
#include "sync/SyncLog.h"
#include "sync/SyncQueries.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/UnavailableView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace folvia {

namespace {

// Builds the widget laid over one list item: title and detail stacked on the left and taking the
// spare width, then the source phone with the date, then the length.
QWidget* row(const QuarantinedSong& song, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(6, 3, 6, 3);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title = Look::label(qstringFromUtf8(song.title), 13, QFont::DemiBold, false, widget);
    title->setObjectName(QStringLiteral("title"));
    auto* detail = Look::label(QuarantineView::detailLine(song), 11, QFont::Normal, true, widget);
    detail->setObjectName(QStringLiteral("detail"));
    names->addWidget(title);
    names->addWidget(detail);
    auto* holder = new QWidget(widget);
    // Installing the layout on holder also makes the two labels its children, so the minimum width
    // below applies to the pair as one block.
    holder->setLayout(names);
    holder->setMinimumWidth(160);
    line->addWidget(holder, 1);
    // The time is cut to whole seconds and read in the computer's local time zone, so the day
    // shown is the local one.
    const QDate added = QDateTime::fromSecsSinceEpoch(qint64(secondsSince1970(song.added))).date();
    auto* from = Look::label(QStringLiteral("from ") + qstringFromUtf8(song.fromPhone) + QStringLiteral(" \u00B7 ")
                                 + QLocale().toString(added, QLocale::ShortFormat),
                             11, QFont::Normal, true, widget);
    from->setObjectName(QStringLiteral("from"));
    from->setWordWrap(false);
    line->addWidget(from);
    auto* length = Look::label(Format::time(song.duration), 12, QFont::Normal, true, widget);
    length->setObjectName(QStringLiteral("length"));
    length->setWordWrap(false);
    // A fixed width with right alignment and a monospaced font keeps the lengths in one straight
    // column from row to row.
    length->setFixedWidth(44);
    length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont digits = length->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    length->setFont(digits);
    line->addWidget(length);
    return widget;
}

}

QuarantineView::QuarantineView(const SyncViewUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setObjectName(QStringLiteral("quarantine"));
    setWindowTitle(QStringLiteral("Quarantine"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(18, 12, 18, 12);
    bar->addWidget(Look::label(QStringLiteral("Quarantine"), 22, QFont::Bold, false, this), 1);
    import_ = new QPushButton(this);
    import_->setObjectName(QStringLiteral("import"));
    delete_ = new QPushButton(this);
    delete_->setObjectName(QStringLiteral("delete"));
    bar->addWidget(import_);
    bar->addWidget(delete_);
    column->addLayout(bar);
    column->addWidget(Look::divider(this, Qt::Horizontal));

    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(list_, 1);

    // The notice is a child of the viewport, outside any layout, so refresh() and resizeEvent()
    // have to set its geometry by hand. It lets mouse events through to the list beneath it.
    empty_ = new UnavailableView(QStringLiteral("tray"), QStringLiteral("Nothing in Quarantine"), list_->viewport());
    empty_->setDescription(
        QStringLiteral("Songs a sync brings up from a phone to keep aside, out of the library, wait here."));
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(import_, &QPushButton::clicked, this, [this] { uses_.imports.importQuarantined(chosen()); });
    connect(delete_, &QPushButton::clicked, this, [this] { confirmDelete(chosen()); });
    connect(list_, &QListWidget::itemSelectionChanged, this, &QuarantineView::takeListSelection);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (!item)
            return;
        const int64_t id = item->data(Qt::UserRole).toLongLong();
        // A click on a selected row acts on the whole selection, a click elsewhere on that row
        // alone: with 1 and 2 selected, row 2 gives {1, 2} and row 5 gives {5}. The position is in
        // viewport coordinates, hence the mapping through the viewport.
        if (QMenu* menu = contextMenu(selection_.contains(id) ? selection_ : std::set<int64_t>{id}, this))
            menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &QuarantineView::reload);
    connect(&uses_.imports, &ImportController::importStateChanged, this, &QuarantineView::refresh);
    connect(&uses_.imports, &ImportController::pendingPlanChanged, this, &QuarantineView::refresh);
    // The buttons were made without text, so refresh() runs once before the load to label them and
    // set their state; show() runs it again when the songs arrive.
    refresh();
    reload();
}

// An empty part is skipped before joining, so no stray separator appears: artist "A" with no album
// gives "A", and two empty parts give an empty line.
QString QuarantineView::detailLine(const QuarantinedSong& song)
{
    QStringList parts;
    for (const std::string* part : {&song.artist, &song.album}) {
        if (!part->empty())
            parts << qstringFromUtf8(*part);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

void QuarantineView::reload()
{
    const int generation = ++generation_;
    // The job holds its own copy of the store handle and doesn't touch the view's members. Having
    // no store and failing to read both end as an empty list, which show() treats like an empty
    // quarantine.
    tasks::run(
        this,
        [store = uses_.library.store()]() -> std::vector<QuarantinedSong> {
            if (!store)
                return {};
            return attempt(lcSync(), "Couldn't read the quarantine", [&] { return quarantined(*store); })
                .value_or(std::vector<QuarantinedSong>{});
        },
        [this, generation](std::vector<QuarantinedSong> songs) {
            // A later load answers for a later library; an earlier one finishing late is dropped.
            if (generation == generation_)
                show(std::move(songs));
        });
}

void QuarantineView::show(std::vector<QuarantinedSong> songs)
{
    songs_ = std::move(songs);
    // The selection survives a reload by id, cut down to songs still listed: {3, 7} against new
    // songs 7 and 9 becomes {7}. If none remain it is empty, and the buttons go back to meaning
    // the whole list.
    std::set<int64_t> still;
    for (const auto& song : songs_) {
        if (selection_.contains(song.id))
            still.insert(song.id);
    }
    selection_ = std::move(still);
    // Each setSelected() can raise itemSelectionChanged. Without the flag, restoring {2, 5} would
    // stop at the first row: takeListSelection() would reset selection_ to {2}, and 5 would no
    // longer be found when its turn came.
    applying_ = true;
    list_->clear();
    for (const auto& song : songs_) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qlonglong(song.id));
        QWidget* widget = row(song, list_);
        // A list item doesn't take its height from the widget placed on it, so the size hint is
        // copied over by hand.
        item->setSizeHint(widget->sizeHint());
        list_->setItemWidget(item, widget);
        item->setSelected(selection_.contains(song.id));
    }
    applying_ = false;
    refresh();
    emit loaded();
}

void QuarantineView::setSelection(std::set<int64_t> ids)
{
    // The flag holds back the signals of the single changes, and the closing call reads the list
    // once. Ids without a row are dropped that way, since selection_ is filled from the items that
    // really got selected.
    applying_ = true;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setSelected(ids.contains(item->data(Qt::UserRole).toLongLong()));
    }
    applying_ = false;
    takeListSelection();
}

void QuarantineView::takeListSelection()
{
    if (applying_)
        return;
    selection_.clear();
    for (QListWidgetItem* item : list_->selectedItems())
        selection_.insert(item->data(Qt::UserRole).toLongLong());
    refresh();
}

// Walks songs_ rather than the ids, so the result keeps the list's order and ids that are no
// longer listed fall out.
std::vector<QuarantinedSong> QuarantineView::withIDs(const std::set<int64_t>& ids) const
{
    std::vector<QuarantinedSong> songs;
    for (const auto& song : songs_) {
        if (ids.contains(song.id))
            songs.push_back(song);
    }
    return songs;
}

std::vector<QuarantinedSong> QuarantineView::chosen() const
{
    return selection_.empty() ? songs_ : withIDs(selection_);
}

// Derives the button texts, their enabled state and the notice from songs_, selection_ and the
// import controller, so it must run after a change to any of them. Three selected songs give
// "Import 3" and "Delete 3…".
void QuarantineView::refresh()
{
    const QString k = QLocale().toString(qulonglong(selection_.size()));
    import_->setText(selection_.empty() ? QStringLiteral("Import All") : QStringLiteral("Import ") + k);
    delete_->setText(selection_.empty() ? QStringLiteral("Delete All…") : QStringLiteral("Delete ") + k + "…");
    // Importing also waits until no import is running and no plan is pending; deleting needs only
    // a song in the list.
    import_->setEnabled(!songs_.empty() && uses_.imports.importState().isIdle() && !uses_.imports.pendingPlan());
    delete_->setEnabled(!songs_.empty());
    empty_->setVisible(songs_.empty());
    empty_->setGeometry(list_->viewport()->rect());
}

QMenu* QuarantineView::contextMenu(const std::set<int64_t>& ids, QWidget* parent)
{
    const std::vector<QuarantinedSong> songs = withIDs(ids);
    if (songs.empty())
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Both actions carry a copy of the songs taken when the menu was built, so a reload while it
    // is open doesn't change what they act on.
    menu->addAction(QStringLiteral("Import into Library"), &uses_.imports, [this, songs] { uses_.imports.importQuarantined(songs); });
    menu->addAction(QStringLiteral("Delete…"), this, [this, songs] { confirmDelete(songs); });
    return menu;
}

void QuarantineView::confirmDelete(std::vector<QuarantinedSong> songs)
{
    // One question at a time: confirmation_ is a QPointer and turns null once the closed box
    // deletes itself, which lets the next question through.
    if (confirmation_ || songs.empty())
        return;
    const QString count = Format::count(int64_t(songs.size()), QStringLiteral("quarantined song"));
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quarantine"),
                                QStringLiteral("Delete ") + count + QStringLiteral("?"), QMessageBox::NoButton, this);
    box->setInformativeText(songs.size() == 1 ? QStringLiteral("It exists nowhere else: its file goes to the Trash.")
                                              : QStringLiteral("They exist nowhere else: their files go to the Trash."));
    box->setObjectName(QStringLiteral("deleteQuarantined"));
    QPushButton* yes = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter by reflex deletes nothing.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns before the user answers, so the songs move into the handler. That has to come
    // after the count and the wording above, which still read them.
    connect(box, &QMessageBox::finished, this, [this, box, yes, songs = std::move(songs)] {
        if (box->clickedButton() == yes)
            uses_.phones.deleteQuarantined(songs);
    });
    confirmation_ = box;
    box->open();
}

void QuarantineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    empty_->setGeometry(list_->viewport()->rect());
}

}
