/*
 * Draws a box for one playlist that adds the songs dropped on it. Drag events switch targeted_,
 * and a successful drop switches flash_ on until a timer ends it; both go through setters that
 * call refresh() when the value really changes. refresh() derives the texts and the symbol from
 * the summary and these two flags, and paintEvent draws the frame from targeted_.
 */
#include "playlists/ui/PlaylistDropTarget.h"

#include "app/playlists/PlaylistsController.h"
#include "store/SongDrag.h"
#include "store/Collation.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

PlaylistDropTarget::PlaylistDropTarget(PlaylistsController& playlists, PlaylistSummary playlist, QWidget* parent)
    : QWidget(parent), playlists_(playlists), playlist_(std::move(playlist))
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    name_ = Look::label(QString(), 13, QFont::Bold, false, this);
    header->addWidget(name_, 1, Qt::AlignTop);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill"), Look::secondary(palette())));
    close_->setToolTip(QStringLiteral("Done editing"));
    // The lambda holds the controller rather than this widget, so it stays valid even if ending
    // the edit leads to the widget's deletion.
    connect(close_, &QToolButton::clicked, &playlists_, [&playlists = playlists_] { playlists.setEditingPlaylist(std::nullopt); });
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addStretch(1);
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol_);
    auto* hint = Look::label(QStringLiteral("Drop stuff here to add"), 11, QFont::Normal, true, this);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    count_ = Look::label(QString(), 10, QFont::Normal, true, this);
    count_->setAlignment(Qt::AlignCenter);
    column->addWidget(count_);
    column->addStretch(1);
    refresh();
}

void PlaylistDropTarget::setPlaylist(PlaylistSummary playlist)
{
    playlist_ = std::move(playlist);
    refresh();
}

// Comes from the summary, so a drop doesn't change the number by itself; it changes when
// setPlaylist brings a new summary.
QString PlaylistDropTarget::countText() const { return Format::count(playlist_.trackCount, QStringLiteral("song")); }

void PlaylistDropTarget::refresh()
{
    name_->setText(qstringFromUtf8(playlist_.name));
    count_->setText(countText());
    setAccessibleName(QStringLiteral("Drop target for ") + qstringFromUtf8(playlist_.name));
    // The flash wins over the drag highlight, and the highlight over the idle colour, so a new
    // drag entering during a flash still shows the green check mark.
    const QColor color = flash_ ? QColor(Qt::darkGreen) : targeted_ ? palette().color(QPalette::Highlight)
                                                                    : Look::secondary(palette());
    symbol_->setPixmap(Symbols::pixmap(flash_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("plus.square.dashed"), 26, color));
    update();
}

void PlaylistDropTarget::setTargeted(bool targeted)
{
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    refresh();
}

void PlaylistDropTarget::setFlash(bool flash)
{
    if (flash_ == flash)
        return;
    flash_ = flash;
    refresh();
    emit flashChanged();
}

// Data that doesn't decode as a song drag returns false, with nothing added and no flash. The
// timer is tied to this widget, so it doesn't fire after the widget is gone.
bool PlaylistDropTarget::takeDrop(const QMimeData* data)
{
    auto drag = SongDrag::fromMimeData(data);
    if (!drag)
        return false;
    playlists_.add({*drag}, playlist_.id);
    setFlash(true);
    // Each drop ends its own flash; a later drop's end finds it already gone.
    QTimer::singleShot(flashMs, this, [this] { setFlash(false); });
    return true;
}

void PlaylistDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    // Checks just the format's name; decoding waits for the drop. Without acceptance here, Qt
    // doesn't deliver the drop to this widget.
    if (!event->mimeData()->hasFormat(SongDrag::mimeType()))
        return;
    event->acceptProposedAction();
    setTargeted(true);
}

void PlaylistDropTarget::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void PlaylistDropTarget::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be ended here.
    setTargeted(false);
    if (takeDrop(event->mimeData()))
        event->acceptProposedAction();
}

void PlaylistDropTarget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The insets keep the outline inside the widget: the stroke runs 1.5 from the edge, so a pen 2
    // wide covers 0.5 to 2.5 and isn't clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = targeted_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    fill.setAlphaF(targeted_ ? 0.12 : 0.03);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
    if (targeted_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    } else {
        QColor line = Look::secondary(palette());
        line.setAlphaF(line.alphaF() * 0.5);
        QPen pen(line, 1);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
    }
    // Without this, the second rectangle would be filled as well and the translucent tint would be
    // laid on twice.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}
