/*
 * Stacks a symbol and two labels in one column between two equal stretches, which keeps the group
 * vertically centred at any height. The labels themselves hold the title and description: the
 * setters write into them and the getters read back from them.
 */
#include "widgets/UnavailableView.h"

#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QLabel>
#include <QVBoxLayout>

namespace folvia {

UnavailableView::UnavailableView(const QString& symbol, const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* image = new QLabel(this);
    // Drawn once, in the placeholder colour the palette has at construction; none of the setters
    // touches it.
    image->setPixmap(Symbols::pixmap(symbol, 48, palette().color(QPalette::PlaceholderText)));
    image->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    title_ = Look::textLabel(title, 16, QFont::Bold, this);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    description_ = Look::textLabel(QString(), 11, QFont::Normal, this, true);
    description_->setAlignment(Qt::AlignCenter);
    column->addWidget(description_);
    column->addStretch(1);
}

void UnavailableView::setDescription(const QString& text) { description_->setText(text); }
void UnavailableView::setTitle(const QString& text) { title_->setText(text); }
void UnavailableView::setNoResults(const QString& search)
{
    // Replaces both texts, so a caller going back to other wording must set title and description
    // again.
    setTitle(QStringLiteral("No Results for \u201C") + search + QStringLiteral("\u201D"));
    setDescription(QStringLiteral("Check the spelling or try a new search."));
}
QString UnavailableView::title() const { return title_->text(); }
QString UnavailableView::description() const { return description_->text(); }

}
