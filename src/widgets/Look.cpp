#include "widgets/Look.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

namespace folvia {

namespace Look {

QFont font(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QColor secondary(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.58);
    return c;
}

QLabel* label(const QString& text, int pixels, QFont::Weight weight, bool isSecondary, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font(l->font(), pixels, weight));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    if (isSecondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, secondary(p));
        l->setPalette(p);
    }
    return l;
}

QLabel* textLabel(const QString& text, int pointSize, QFont::Weight weight, QWidget* parent, bool secondary)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    l->setFont(font);
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

void tintSidePanel(QWidget* panel)
{
    QPalette p = panel->palette();
    const QColor base = p.color(QPalette::Window);
    const QColor ink = p.color(QPalette::WindowText);
    p.setColor(QPalette::Window, QColor::fromRgbF(base.redF() * 0.98f + ink.redF() * 0.02f,
                                                  base.greenF() * 0.98f + ink.greenF() * 0.02f,
                                                  base.blueF() * 0.98f + ink.blueF() * 0.02f));
    panel->setPalette(p);
    panel->setAutoFillBackground(true);
}

RowInk paintRowBackdrop(QPainter& painter, const QStyleOptionViewItem& option)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected || option.state.testFlag(QStyle::State_MouseOver)) {
        QColor hover = option.palette.color(QPalette::WindowText);
        hover.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? option.palette.color(QPalette::Highlight) : hover);
        painter.drawRoundedRect(QRectF(option.rect).adjusted(0, 1, 0, -1), 6, 6);
    }
    RowInk ink;
    ink.text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    ink.sub = ink.text;
    ink.sub.setAlphaF(selected ? 0.8 : 0.58);
    return ink;
}

QFrame* divider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    p.setColor(QPalette::WindowText, c);
    line->setPalette(p);
    return line;
}

void paintSymbol(QPainter& painter, const QRectF& r, Symbol symbol, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(r.width(), r.height());
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    QPen pen(color, std::max(1.2, s / 14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    switch (symbol) {
    case Symbol::play: {
        QPainterPath path;
        path.moveTo(at(0.25, 0.15));
        path.lineTo(at(0.85, 0.5));
        path.lineTo(at(0.25, 0.85));
        path.closeSubpath();
        painter.setBrush(color);
        painter.drawPath(path);
        break;
    }
    case Symbol::shuffle: {
        QPainterPath one;
        one.moveTo(at(0.1, 0.3));
        one.cubicTo(at(0.45, 0.3), at(0.5, 0.7), at(0.85, 0.7));
        QPainterPath two;
        two.moveTo(at(0.1, 0.7));
        two.cubicTo(at(0.45, 0.7), at(0.5, 0.3), at(0.85, 0.3));
        painter.drawPath(one);
        painter.drawPath(two);
        for (double y : {0.3, 0.7}) {
            painter.drawLine(at(0.85, y), at(0.72, y - 0.12));
            painter.drawLine(at(0.85, y), at(0.72, y + 0.12));
        }
        break;
    }
    case Symbol::checkmarkCircle:
        painter.drawEllipse(box.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
        painter.drawPolyline(QPolygonF{at(0.3, 0.52), at(0.44, 0.66), at(0.7, 0.36)});
        break;
    case Symbol::grid:
        for (double x : {0.12, 0.55})
            for (double y : {0.12, 0.55})
                painter.drawRoundedRect(QRectF(at(x, y), QSizeF(s * 0.33, s * 0.33)), s * 0.06, s * 0.06);
        break;
    case Symbol::magnifier:
        painter.drawEllipse(QRectF(at(0.12, 0.12), QSizeF(s * 0.52, s * 0.52)));
        painter.drawLine(at(0.56, 0.56), at(0.86, 0.86));
        break;
    case Symbol::back:
        painter.drawPolyline(QPolygonF{at(0.62, 0.18), at(0.32, 0.5), at(0.62, 0.82)});
        break;
    case Symbol::unknownArtist: {
        QPen dashed = pen;
        dashed.setStyle(Qt::DashLine);
        dashed.setWidthF(std::max(1.0, s / 16));
        painter.setPen(dashed);
        painter.drawRoundedRect(box.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1), s * 0.15, s * 0.15);
        painter.setPen(color);
        QFont f = painter.font();
        f.setPixelSize(std::max(6, int(s * 0.5)));
        f.setWeight(QFont::DemiBold);
        painter.setFont(f);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor& color)
{
    QIcon result;
    for (int size : {16, 20, 24, 32}) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(QSize(size, size) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            paintSymbol(painter, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8), symbol, color);
            painter.end();
            result.addPixmap(pixmap);
        }
    }
    return result;
}

}

ContentUnavailable::ContentUnavailable(Look::Symbol symbol, const QString& title, QWidget* parent)
    : QWidget(parent), symbol_(symbol)
{
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addSpacing(64);
    title_ = new QLabel(title, this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(Look::font(title_->font(), 20, QFont::Bold));
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, Look::secondary(p));
    title_->setPalette(p);
    column->addWidget(title_);
    column->addStretch(1);
}

void ContentUnavailable::setTitle(const QString& title) { title_->setText(title); }

QString ContentUnavailable::title() const { return title_->text(); }

void ContentUnavailable::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF symbol(width() / 2.0 - 24, title_->geometry().top() - 60, 48, 48);
    Look::paintSymbol(painter, symbol, symbol_, Look::secondary(palette()));
}

}
