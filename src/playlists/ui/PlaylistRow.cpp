/*
 * Shows one playlist as a list row and lets its name be edited in place. The rename state lives in
 * the controller: the row compares the controller's renaming id with its own, and showRenaming()
 * swaps the name label and the field to match. Return and a lost focus both lead to commit(),
 * while Escape clears the state without renaming. The row holds its own copy of the summary, so
 * showing a changed playlist takes a new row.
 */
#include "playlists/ui/PlaylistRow.h"

#include "app/playlists/PlaylistsController.h"
#include "playlists/ui/PlaylistTexts.h"
#include "store/Collation.h"
#include "widgets/ArtworkView.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace folvia {

namespace {

// The cover of a playlist without a song in the library: a soft square with the list symbol.
class NoCover : public QWidget {
public:
    explicit NoCover(QWidget* parent) : QWidget(parent) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        // The symbol is centred: 9 + 12 + 9 fills the fixed side of 30, the same side PlaylistRow
        // passes to smallCover(), so names line up with or without a cover.
        Symbols::paint(painter, QRectF(9, 9, 12, 12), QStringLiteral("music.note.list"), Look::secondary(palette()));
    }
};

}

ArtworkView* smallCover(const CoverSource& covers, const std::string& artPath, const std::string& artist,
                        const std::string& album, int side, QWidget* parent)
{
    ArtworkView::Options options;
    options.artPath = artPath;
    options.artist = artist;
    options.album = album;
    options.side = side;
    options.cornerRadius = 4;
    options.maxPixels = 480;
    auto* cover = new ArtworkView(covers, options, parent);
    cover->setFixedSize(side, side);
    return cover;
}

PlaylistRow::PlaylistRow(const PlaylistViewUses& uses, PlaylistSummary playlist, QWidget* parent)
    : QWidget(parent), uses_(uses), playlist_(std::move(playlist))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(8);
    if (playlist_.artPath) {
        row->addWidget(smallCover(uses_.covers, *playlist_.artPath, playlist_.artArtist, playlist_.artAlbum, 30, this));
    } else {
        row->addWidget(new NoCover(this));
    }

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    name_ = new QLabel(qstringFromUtf8(playlist_.name), this);
    name_->setWordWrap(true);
    // Names are free text, so one such as "<b>Mix</b>" must show as typed and not be read as
    // markup.
    name_->setTextFormat(Qt::PlainText);
    QFont semibold = name_->font();
    semibold.setWeight(QFont::DemiBold);
    name_->setFont(semibold);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Name"));
    field_->setFrame(false);
    field_->setFont(semibold);
    field_->hide();
    // The filter sees the field's Escape and FocusOut events, which QLineEdit has no matching
    // signals for when the typed name has to be dropped or kept.
    field_->installEventFilter(this);
    subtitle_ = Look::label(subtitle(), 11, QFont::Normal, true, this);
    subtitle_->setTextFormat(Qt::PlainText);
    column->addWidget(name_);
    column->addWidget(field_);
    column->addWidget(subtitle_);
    row->addLayout(column, 1);

    if (playlist_.origin == PlaylistOrigin::phone) {
        auto* phone = new QLabel(this);
        phone->setPixmap(Symbols::pixmap(QStringLiteral("iphone"), 11, Look::secondary(palette())));
        phone->setToolTip(QStringLiteral("Backed up from a phone"));
        phone->setObjectName(QStringLiteral("phoneMark"));
        row->addWidget(phone);
    }

    connect(field_, &QLineEdit::returnPressed, this, &PlaylistRow::commit);
    connect(&uses_.playlists, &PlaylistsController::renamingPlaylistChanged, this, &PlaylistRow::showRenaming);
    // A row built while its playlist is already being renamed opens its field at once, which is
    // how a rename carries on after the list is rebuilt.
    showRenaming();
}

PlaylistRow::~PlaylistRow() { retire(); }

void PlaylistRow::retire()
{
    // In the destructor the field is still alive, because QWidget deletes its children only after
    // the destructor's body.
    field_->removeEventFilter(this);
}

QString PlaylistRow::subtitle() const { return PlaylistTexts::subtitle(playlist_); }

bool PlaylistRow::isRenaming() const { return uses_.playlists.renamingPlaylist() == playlist_.id; }

void PlaylistRow::showRenaming()
{
    const bool renaming = isRenaming();
    // With the row on screen, a repeated signal for the same state stops here and does not
    // overwrite what is being typed.
    if (renaming == field_->isVisible())
        return;
    name_->setVisible(!renaming);
    field_->setVisible(renaming);
    if (renaming) {
        // Refilled from the playlist each time, so text typed in an abandoned rename never returns.
        field_->setText(qstringFromUtf8(playlist_.name));
        field_->selectAll();
        field_->setFocus(Qt::OtherFocusReason);
    }
}

void PlaylistRow::commit()
{
    if (!isRenaming())
        return;
    // The state is cleared before the rename. Hiding the field makes it lose the focus, and the
    // commit() which that brings finds isRenaming() false and returns, so the name is sent once.
    uses_.playlists.setRenamingPlaylist(std::nullopt);
    uses_.playlists.renamePlaylist(playlist_.id, field_->text());
}

bool PlaylistRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (isRenaming())
                uses_.playlists.setRenamingPlaylist(std::nullopt);
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            commit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlaylistRow::setTargeted(bool targeted)
{
    // The list sets this on its rows at each drag move, so an unchanged value must not cause a
    // repaint.
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    update();
}

void PlaylistRow::paintEvent(QPaintEvent*)
{
    if (!targeted_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the path, so the inset of 1 keeps it inside: in a row 200
    // wide the path runs from 1 to 199 and the stroke covers 0 to 200.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

}
