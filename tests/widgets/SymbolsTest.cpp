#include "widgets/Symbols.h"

#include "widgets/UnavailableView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

using namespace folvia;

namespace {

// How many pixels of `image` are drawn, and whether every solid one is `color`.
struct Ink {
    int pixels = 0;
    bool onlyColor = true;
};

Ink inkOf(const QImage& image, const QColor& color)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++ink.pixels;
            // Edges are blended; a solid pixel shows the colour itself.
            if (pixel.alpha() >= 128
                && (std::abs(pixel.red() - color.red()) > 2 || std::abs(pixel.green() - color.green()) > 2
                    || std::abs(pixel.blue() - color.blue()) > 2))
                ink.onlyColor = false;
        }
    }
    return ink;
}

QImage painted(const QString& name, const QColor& color)
{
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::paint(painter, QRectF(0, 0, 48, 48), name, color);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

}

// Every symbol the views name is compiled in, and draws in the colour it is given, as an icon
// and painted into a row.
TEST(Symbols, TheViewsSymbolsAreCompiledInAndTakeTheirColour)
{
    const char* names[] = {
        "checkmark.circle",
        "chevron.left",
        "exclamationmark.triangle",
        "magnifyingglass",
        "music.note",
        "party.popper",
        "pause.fill",
        "play.fill",
        "questionmark.square.dashed",
        "shuffle",
        "square.and.arrow.down",
        "square.grid.2x2",
        "trash",
        "waveform",
    };
    const QColor color(200, 40, 10);
    for (const char* name : names) {
        const QString symbol = QString::fromLatin1(name);
        EXPECT_TRUE(Symbols::exists(symbol)) << name;
        EXPECT_FALSE(Symbols::icon(symbol, color).isNull()) << name;
        const Ink ink = inkOf(painted(symbol, color), color);
        EXPECT_GT(ink.pixels, 20) << name;
        EXPECT_TRUE(ink.onlyColor) << name;
    }
}

TEST(Symbols, AnUnknownNameDrawsNothing)
{
    const QString unknown = QStringLiteral("no.such.symbol");
    EXPECT_FALSE(Symbols::exists(unknown));
    EXPECT_TRUE(Symbols::icon(unknown).isNull());
    EXPECT_TRUE(Symbols::pixmap(unknown, 24).isNull());
    EXPECT_EQ(inkOf(painted(unknown, Qt::black), Qt::black).pixels, 0);
}

// The one placeholder: its symbol above the title and the description, which can change.
TEST(UnavailableView, ShowsItsSymbolTitleAndDescription)
{
    UnavailableView view(QStringLiteral("magnifyingglass"), QStringLiteral("No Results"));
    EXPECT_EQ(view.title(), QStringLiteral("No Results"));
    EXPECT_TRUE(view.description().isEmpty());
    view.setTitle(QStringLiteral("No Genre"));
    view.setDescription(QStringLiteral("Nothing here yet."));
    EXPECT_EQ(view.title(), QStringLiteral("No Genre"));
    EXPECT_EQ(view.description(), QStringLiteral("Nothing here yet."));
    const auto labels = view.findChildren<QLabel*>();
    const auto symbol = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return !l->pixmap().isNull(); });
    ASSERT_NE(symbol, labels.end());
    EXPECT_EQ((*symbol)->pixmap().deviceIndependentSize().toSize(), QSize(48, 48));
}
