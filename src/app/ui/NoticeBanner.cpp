/*
 * Draws a small rounded card with a warning symbol, a bold headline and a smaller detail text.
 * setNotice drives it: a notice fills both labels, fits the card to them and brings it to the
 * front, while an empty one hides it. The close button only emits closeRequested, so the card
 * stays on screen until the owner calls setNotice without a notice.
 */
#include "app/ui/NoticeBanner.h"

#include "widgets/Symbols.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent)
{
    setMaximumWidth(420);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 18, QColor(0xf5, 0xc2, 0x11)));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    headline_ = new QLabel(this);
    // Plain text keeps markup characters in a headline from being read as rich text; the detail
    // label does the same.
    headline_->setTextFormat(Qt::PlainText);
    headline_->setWordWrap(true);
    QFont bold = headline_->font();
    bold.setWeight(QFont::DemiBold);
    headline_->setFont(bold);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    QFont small = detail_->font();
    small.setPointSize(9);
    detail_->setFont(small);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(headline_);
    column->addWidget(detail_);
    row->addLayout(column, 1);

    auto* close = new QToolButton(this);
    close->setIcon(Symbols::icon(QStringLiteral("xmark")));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    row->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QToolButton::clicked, this, &NoticeBanner::closeRequested);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);

    // Hidden explicitly, so that showing the parent doesn't bring up an empty card before the
    // first notice.
    hide();
}

void NoticeBanner::setNotice(const std::optional<Notice>& notice)
{
    if (!notice) {
        hide();
        return;
    }
    headline_->setText(notice->headline);
    detail_->setText(notice->detail);
    // The size must follow the new texts, as a longer notice wraps onto more lines than the one
    // before.
    adjustSize();
    show();
    raise();
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel of inset keeps the antialiased edge inside the widget: at a width of 420 the
    // card spans 0.5 to 419.5.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(card, fill);
}

}
