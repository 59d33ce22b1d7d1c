/*
 * Paints square covers and runs the widget that loads, shows and replaces them. reload() asks the
 * cache for a picture under an identity made of path and art version, and the answer sets the
 * image that painting, drops and the magnifier all depend on. A drop is taken only after a load
 * that found no picture, and its bytes go to the owner's action rather than into the view.
 * Hovering over the magnifier opens a second, larger view of the same source in a popup.
 */
#include "widgets/ArtworkView.h"

#include "art/AlbumArtFile.h"
#include "art/ArtworkCache.h"
#include "art/DroppedImage.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

namespace folvia {

namespace {

// Room for the shadow on each side. The largest one reaches 4 pixels below the cover: 2 from its
// widest layer and 2 from its offset.
constexpr int shadowMargin = 6;

QColor accent() { return QApplication::palette().color(QPalette::Highlight); }

QColor secondary()
{
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.5);
    return c;
}

}

void paintCover(QPainter& painter, const QRectF& rect, const QImage& image, double cornerRadius, bool targeted)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    if (!image.isNull()) {
        // Scaled to fill; the overflow of a picture that is not square is cropped.
        const QSizeF filled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the cover: a 600 x 400 picture on a side of 160 becomes 240 x 160, and the
        // clip cuts 40 from the left and the right.
        const QRectF target(rect.center().x() - filled.width() / 2, rect.center().y() - filled.height() / 2,
                            filled.width(), filled.height());
        painter.drawImage(target, image);
    } else {
        QColor fill = QApplication::palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08);
        painter.fillRect(rect, fill);
        const double side = rect.width();
        QFont font = painter.font();
        // A font needs a pixel size above zero; a side of 3 would otherwise truncate 0.9 to 0.
        font.setPixelSize(std::max(1, int(side * 0.3)));
        painter.setFont(font);
        painter.setPen(targeted ? accent() : secondary());
        const QString symbol = targeted ? QStringLiteral("+") : QStringLiteral("\u266A");
        QRectF symbolRect = rect;
        // Only sides from 120 up have room for the caption. At 160 the plus sign ends 16 below the
        // centre and the caption starts 24 below it.
        if (targeted && side >= 120) {
            symbolRect.setBottom(rect.center().y() + side * 0.1);
            QFont caption = painter.font();
            caption.setPixelSize(12);
            caption.setWeight(QFont::Medium);
            painter.drawText(symbolRect, Qt::AlignHCenter | Qt::AlignBottom, symbol);
            painter.setFont(caption);
            painter.drawText(QRectF(rect.left(), rect.center().y() + side * 0.15, rect.width(), 20), Qt::AlignHCenter,
                             QStringLiteral("Drop to add art"));
        } else {
            painter.drawText(symbolRect, Qt::AlignCenter, symbol);
        }
    }
    painter.setClipping(false);
    if (targeted) {
        QPen pen(accent(), 3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 3, so the ring's outer edge falls on the cover's edge.
        painter.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius, cornerRadius);
    }
    painter.restore();
}

void paintUnknownArt(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QApplication::palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    QColor border = QApplication::palette().color(QPalette::Mid);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the one-pixel border inside the rect and on whole pixels.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, int(rect.width() * 0.5)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(secondary());
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("?"));
    painter.restore();
}

std::pair<double, double> ArtworkView::shadow(int side)
{
    return side < 60 ? std::pair(1.0, 0.5) : std::pair(4.0, 2.0);
}

ArtworkView::ArtworkView(CoverSource source, Options options, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), options_(std::move(options))
{
    setFixedSize(sizeHint());
    // Without tracking, move events arrive only while a button is held, and hovering over the
    // magnifier would do nothing.
    setMouseTracking(true);
    setAcceptDrops(true);
    if (source_.watch)
        source_.watch(this, [this] { reload(); });
    reload();
}

QSize ArtworkView::sizeHint() const { return {options_.side + 2 * shadowMargin, options_.side + 2 * shadowMargin}; }

bool ArtworkView::acceptsDrops() const { return options_.dropsArt && loaded_ && image_.isNull(); }

void ArtworkView::reload()
{
    // A new load starts only when the song or the art version changed; the old picture stays
    // on screen until the new answer arrives.
    const int64_t version = source_.empty() ? 0 : source_.version();
    // Path and version joined, such as "a.flac|3". The separator keeps it from ever being empty,
    // so the first call always gets past the comparison with the initial identity_.
    const QString identity = QString::fromStdString(options_.artPath) + QLatin1Char('|') + QString::number(version);
    if (identity == identity_)
        return;
    identity_ = identity;
    // There is nothing to wait for here, so the load counts as finished at once, without
    // imageLoaded being emitted.
    if (source_.empty()) {
        loaded_ = true;
        return;
    }
    const std::filesystem::path song = source_.music / options_.artPath;
    std::optional<std::filesystem::path> albumArt;
    if (!options_.ownArtOnly)
        albumArt = albumArtFile(source_.albumArt, options_.artist, options_.album);
    ArtworkCache::shared().image(song, albumArt, options_.maxPixels, this, [this, identity](const QImage& image) {
        // Drops late answers: if version 4 was requested while 3 was still loading, the reply for
        // 3 no longer matches identity_ and must not replace the newer picture.
        if (identity != identity_)
            return;
        image_ = image;
        loaded_ = true;
        update();
        emit imageLoaded();
    });
}

void ArtworkView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cover(shadowMargin, shadowMargin, options_.side, options_.side);
    const auto [radius, offset] = shadow(options_.side);
    // A soft shadow of black at 20 %: a few widening translucent layers under the cover.
    for (int i = int(radius); i >= 1; --i) {
        // The alpha is shared among the layers: with radius 4 each gets 12 of 255, and where all
        // four overlap they come close to 20 %.
        QColor c(0, 0, 0, int(0.2 * 255 / radius));
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawRoundedRect(cover.translated(0, offset).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
                                options_.cornerRadius + i / 2.0, options_.cornerRadius + i / 2.0);
    }
    paintCover(painter, cover, image_, options_.cornerRadius, targeted_);
    if (options_.magnifier && !image_.isNull()) {
        const QRect r = magnifierRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawEllipse(r.adjusted(5, 5, -5, -5));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The magnifier's square of 29 leaves a disc of 19 and, inside that, a lens of 6. The
        // larger inset at the lower right makes space for the handle.
        const QRectF lens = QRectF(r.adjusted(5, 5, -5, -5)).adjusted(5, 5, -8, -8);
        painter.drawEllipse(lens);
        painter.drawLine(lens.bottomRight(), lens.bottomRight() + QPointF(3, 3));
    }
}

// Used for both painting and hit testing, so the two cannot drift apart. On a side of 160 it
// starts at x = 137 and ends flush with the cover's right edge.
QRect ArtworkView::magnifierRect() const
{
    const int size = 11 + 8 + 10;
    return QRect(shadowMargin + options_.side - size, shadowMargin, size, size);
}

void ArtworkView::setTargeted(bool targeted)
{
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    update();
}

void ArtworkView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDrops() && event->mimeData() && DroppedImage::accepts(*event->mimeData())) {
        event->acceptProposedAction();
        setTargeted(true);
    } else {
        event->ignore();
    }
}

void ArtworkView::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void ArtworkView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to end here.
    setTargeted(false);
    // Checked again because a load may have delivered a picture since the drag entered.
    if (!options_.dropsArt || !acceptsDrops() || !event->mimeData()) {
        event->ignore();
        return;
    }
    // Accepted at once; the picture is read (or fetched) afterwards.
    event->acceptProposedAction();
    auto action = options_.dropsArt;
    // take() runs inside the handler because the event's data is valid only that long. The
    // callback holds its own copy of the action, and a load without a result changes nothing.
    DroppedImage::load(DroppedImage::take(*event->mimeData()), this, [action](std::optional<QByteArray> cover) {
        if (cover)
            action(*cover);
    });
}

void ArtworkView::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

void ArtworkView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const bool over = options_.magnifier && !image_.isNull() && magnifierRect().contains(event->position().toPoint());
    if (!over) {
        if (enlarged_)
            enlarged_->close();
        return;
    }
    // One popup at a time; the QPointer resets itself when a closed popup is deleted, which allows
    // the next one.
    if (enlarged_)
        return;
    // The same cover, decoded at 2,400 pixels and shown 672 points square beside the control.
    Options large = options_;
    large.side = 672;
    large.cornerRadius = 0;
    large.maxPixels = 2400;
    // The enlarged copy must not open a popup of its own, and without a drop action it refuses
    // drops.
    large.magnifier = false;
    large.dropsArt = nullptr;
    auto* popup = new QWidget(this, Qt::ToolTip);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ArtworkView(source_, large, popup));
    popup->move(mapToGlobal(magnifierRect().topRight()));
    popup->show();
    enlarged_ = popup;
}

void ArtworkView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The pointer can leave without another move event over the cover, so the popup is closed here
    // too.
    if (enlarged_)
        enlarged_->close();
}

// Has no shadow margin: a side of 160 makes a widget of 160, where an ArtworkView measures 172.
UnknownArt::UnknownArt(int side, QWidget* parent) : QWidget(parent), side_(side) { setFixedSize(side, side); }

void UnknownArt::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintUnknownArt(painter, QRectF(0, 0, side_, side_));
}

}
