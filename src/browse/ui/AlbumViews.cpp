/*
 * Builds the album page and the navigation that leads to it. A block joins an album's cover, texts
 * and track list, and an event filter on the cover adds dragging, playing and a menu. The detail
 * view loads one album through its model and builds a new block after each load. The section keeps
 * no path of its own: opening and going back only change the path in the section memory, whose
 * signal makes follow() swap the pages.
 */
#include "browse/ui/AlbumViews.h"

#include "app/Covers.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/browse/BrowseController.h"
#include "app/art/ArtController.h"
#include "store/SongDrag.h"
#include "browse/ui/BrowseActions.h"
#include "browse/ui/FollowsSelection.h"
#include "browse/ui/SelectionKeys.h"
#include "browse/ui/TrackList.h"
#include "browse/ui/TrackMenu.h"
#include "store/Collation.h"
#include "widgets/ArtworkView.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

constexpr int coverSide = 160;
const std::string unknownArtist = "Unknown Artist";

// Makes a cover draggable as its album and gives it the block's menu and play action.
class CoverHandling : public QObject {
public:
    // The block is both parent and target, so the filter cannot outlive the block it calls.
    CoverHandling(AlbumBlock* block, bool drags) : QObject(block), block_(block), drags_(drags) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The press is only noted and passed on, so the cover still receives it.
            if (mouse->button() == Qt::LeftButton)
                pressed_ = mouse->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!drags_ || !(mouse->buttons() & Qt::LeftButton) || !pressed_)
                break;
            // Small movements do not count as a drag. With a start distance of 10, a move by (4,
            // 3) adds up to 7 and is ignored, while (6, 5) makes 11 and starts one.
            if ((mouse->position().toPoint() - *pressed_).manhattanLength() < QApplication::startDragDistance())
                break;
            // Cleared before exec(), which runs its own event loop: further moves cannot start a
            // second drag until the button is pressed again.
            pressed_.reset();
            auto* drag = new QDrag(watched);
            drag->setMimeData(SongDrag::album(block_->album().artist, block_->album().title).toMimeData());
            drag->setPixmap(static_cast<QWidget*>(watched)->grab().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            drag->exec(Qt::CopyAction);
            return true;
        }
        case QEvent::MouseButtonDblClick:
            block_->play();
            return true;
        case QEvent::ContextMenu: {
            if (QMenu* menu = block_->coverMenu(static_cast<QWidget*>(watched))) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            }
            // Consumed even without a menu, so that the event does not travel on to the widgets
            // behind the cover.
            return true;
        }
        default: break;
        }
        return false;
    }

private:
    AlbumBlock* block_;
    bool drags_;
    std::optional<QPoint> pressed_;
};

QString albumTitle(const AlbumSummary& album)
{
    return album.title.empty() ? QStringLiteral("Unknown Album") : qstringFromUtf8(album.title);
}

}

// ---- Album block ---------------------------------------------------------------------------

AlbumBlock::AlbumBlock(const BrowseViewUses& uses, AlbumSummary album, std::vector<Track> tracks, bool showsArtist,
                       QWidget* parent)
    : QWidget(parent), uses_(uses), album_(std::move(album)), tracks_(std::move(tracks))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);

    auto* header = new QWidget(this);
    header->setFixedWidth(coverSide);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Albums that cannot be named by both title and artist get fixed art, which has no drop target
    // for new art.
    if (showsPlaceholderCover()) {
        cover_ = new UnknownArt(coverSide, header);
    } else {
        ArtworkView::Options options;
        options.artPath = album_.artPath;
        options.artist = album_.artist;
        options.album = album_.title;
        options.side = coverSide;
        options.cornerRadius = 6;
        // Copies the album and the uses, so the callback does not depend on the block, which is
        // replaced at every reload.
        options.dropsArt = [uses = uses_, album = album_](QByteArray image) {
            uses.art.useArt(std::move(image), album, "chosen");
        };
        cover_ = new ArtworkView(uses_.covers, options, header);
    }
    // Only the block of songs without an album cannot be dragged; an album merely lacking a title
    // or artist still can.
    cover_->installEventFilter(new CoverHandling(this, !album_.isUnknownAlbums()));
    // The cover view keeps a margin for its shadow; the texts line up with the picture.
    const int shadow = (cover_->sizeHint().width() - coverSide) / 2;
    column->addWidget(cover_, 0, Qt::AlignLeft);
    header->setFixedWidth(coverSide + 2 * shadow);
    // The shadow margin counts towards the 6 points between picture and title. A cover hint of 172
    // gives a shadow of 6, a header 172 wide and no extra space; a hint of 160 gives 0 and the
    // full 6.
    column->addSpacing(6 - shadow);
    auto add = [&](QLabel* label) {
        label->setContentsMargins(shadow, 0, 0, 0);
        column->addWidget(label);
        // Collected in display order for headerTexts().
        texts_ << label;
    };
    add(Look::label(albumTitle(album_), 15, QFont::Bold, false, header));
    if (showsArtist)
        add(Look::label(qstringFromUtf8(album_.artist), 12, QFont::Normal, false, header));
    add(Look::label(Format::albumLine(album_), 12, QFont::Normal, true, header));
    column->addStretch(1);
    row->addWidget(header, 0, Qt::AlignTop);

    row->addWidget(new TrackList(uses_, tracks_, album_.isUnknownAlbums(), this), 1, Qt::AlignTop);
}

bool AlbumBlock::showsPlaceholderCover() const
{
    return album_.isUnknownAlbums() || album_.title.empty() || album_.artist == unknownArtist;
}

QMenu* AlbumBlock::coverMenu(QWidget* parent)
{
    // The cover of songs without an album has no menu, so callers must expect null. Otherwise the
    // menu is new at each call and acts on all tracks of the block.
    if (album_.isUnknownAlbums())
        return nullptr;
    return new TrackMenu(uses_, tracks_, true, albumTitle(album_), parent);
}

void AlbumBlock::play() { BrowseActions::playSongs(uses_, tracks_, false); }

QStringList AlbumBlock::headerTexts() const
{
    QStringList out;
    for (QLabel* label : texts_)
        out << label->text();
    return out;
}

// ---- Album page ----------------------------------------------------------------------------

AlbumDetailView::AlbumDetailView(const BrowseViewUses& uses, AlbumSummary album, QWidget* parent)
    : QWidget(parent), uses_(uses), page_(new AlbumPageModel(std::move(album), this))
{
    setWindowTitle(page_->title());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(24, 24, 24, 24);
    // The stretch stays last: rebuild() inserts at position 0, above it, which holds the block at
    // the top of a tall window.
    inner->addStretch(1);
    scroll_->setWidget(content_);
    column->addWidget(scroll_);
    followsSelection(scroll_, uses_);
    clearsSelection(content_, uses_);
    keys_ = new SelectionKeys(uses_, this);
    connect(page_, &AlbumPageModel::loaded, this, &AlbumDetailView::rebuild);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &AlbumDetailView::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &AlbumDetailView::reload);
    // The page stays blank until the model reports its first load, which calls rebuild().
    reload();
}

void AlbumDetailView::reload() { page_->load(uses_.library.store(), uses_.browse.search(), uses_.notices.libraryVersion()); }

void AlbumDetailView::rebuild()
{
    auto* inner = static_cast<QVBoxLayout*>(content_->layout());
    // Deleting a widget also takes it out of the layout, so at most one block or message is
    // present after each load.
    delete block_;
    block_ = nullptr;
    delete placeholder_;
    placeholder_ = nullptr;
    // The keys get the new tracks even when no block follows, so they do not go on working with
    // the previous list.
    keys_->setList(page_->tracks());
    const auto shown = page_->shown();
    if (shown) {
        block_ = new AlbumBlock(uses_, *shown, page_->tracks(), !page_->album().isUnknownAlbums(), content_);
        inner->insertWidget(0, block_);
    } else if (page_->album().isUnknownAlbums()) {
        placeholder_ = new UnavailableView(QStringLiteral("checkmark.circle"), QStringLiteral("Every Song Has an Album"),
                                           content_);
        placeholder_->setMinimumHeight(260);
        inner->insertWidget(0, placeholder_);
    }
}

// ---- Section navigation --------------------------------------------------------------------

BrowseSection::BrowseSection(const BrowseViewUses& uses, SidebarItem section, const MakeRoot& makeRoot, QWidget* parent)
    : QWidget(parent), uses_(uses), section_(section)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);
    // The root only gets a way to report an album; it needs to know nothing about the path or the
    // stack.
    root_ = makeRoot([this](const AlbumSummary& album) { openAlbum(album); });
    stack_->addWidget(root_);
    setWindowTitle(root_->windowTitle());
    connect(root_, &QWidget::windowTitleChanged, this, [this] {
        // While an album is open the window carries its title, and follow() takes up the root's
        // current title on the way back.
        if (!album_)
            setWindowTitle(root_->windowTitle());
    });

    albumFrame_ = new QWidget(stack_);
    auto* frame = new QVBoxLayout(albumFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 24, 0);
    auto* back = new QToolButton(albumFrame_);
    back->setIcon(Symbols::icon(QStringLiteral("chevron.left"), palette().color(QPalette::WindowText)));
    back->setText(QStringLiteral("Back"));
    back->setToolTip(QStringLiteral("Back"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    // Alt+Left, the desktop's Back key; it works while the album page shows.
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(back, &QToolButton::clicked, this, &BrowseSection::goBack);
    bar->addWidget(back);
    albumTitle_ = Look::label({}, 15, QFont::DemiBold, false, albumFrame_);
    albumTitle_->setWordWrap(false);
    bar->addWidget(albumTitle_, 1);
    frame->addLayout(bar);
    stack_->addWidget(albumFrame_);

    connect(uses_.memory, &SectionMemory::pathsChanged, this, &BrowseSection::follow);
    // Called last, as it uses the stack, the frame and the title label made above. It reopens the
    // album at which the remembered path ends.
    follow();
}

void BrowseSection::openAlbum(const AlbumSummary& album)
{
    // Changes only the remembered path; the page itself changes when pathsChanged reaches
    // follow().
    std::vector<AlbumSummary> path = uses_.memory->path(section_);
    path.push_back(album);
    uses_.memory->setPath(section_, path);
}

void BrowseSection::goBack()
{
    std::vector<AlbumSummary> path = uses_.memory->path(section_);
    // Nothing to go back to, and pop_back() on an empty vector is undefined.
    if (path.empty())
        return;
    path.pop_back();
    uses_.memory->setPath(section_, path);
}

void BrowseSection::follow()
{
    const std::vector<AlbumSummary> path = uses_.memory->path(section_);
    // The signal does not say which section changed, so a path equal to the one shown ends here
    // and the open page is kept. An empty path at the start ends here too, with the root already
    // in front as the stack's first page.
    if (path == shown_)
        return;
    shown_ = path;
    // A new page for each album shown, so that nothing of the one before lingers.
    delete album_;
    album_ = nullptr;
    if (path.empty()) {
        stack_->setCurrentWidget(root_);
        setWindowTitle(root_->windowTitle());
        return;
    }
    // Only the last album of the path has a page. Going from A to B shows B, and Back shortens the
    // path to A and builds A's page anew.
    album_ = new AlbumDetailView(uses_, path.back(), albumFrame_);
    albumFrame_->layout()->addWidget(album_);
    albumTitle_->setText(album_->title());
    stack_->setCurrentWidget(albumFrame_);
    setWindowTitle(album_->title());
}

}
