/*
 * Gives the playback views one source for fonts, shades, symbol sizes and the name lines of the
 * current song. The functions keep no state: colours are worked out from the palette passed in, so
 * a view has to call again when its palette changes.
 */
#include "playback/ui/PlaybackStyle.h"

#include "widgets/Format.h"
#include "widgets/Symbols.h"

#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace folvia::PlaybackStyle {

namespace {

// Changes only the alpha of the text colour, so the shade blends with whatever lies behind it in
// light and dark palettes alike.
QColor faded(const QPalette& palette, float alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

}

QFont font(double size, QFont::Weight weight)
{
    QFont result = QApplication::font();
    // Qt takes only pixel sizes above zero, so the rounded size is held at 1 or more.
    result.setPixelSize(std::max(1, int(std::lround(size))));
    result.setWeight(weight);
    return result;
}

QColor secondary(const QPalette& palette) { return faded(palette, 0.55f); }

QColor tertiary(const QPalette& palette) { return faded(palette, 0.3f); }

QColor quaternaryFill(const QPalette& palette) { return faded(palette, 0.1f); }

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QString time(double seconds) { return Format::time(std::isfinite(seconds) ? seconds : 0); }

void setSymbol(QToolButton* button, const QString& name, double size, const QColor& color)
{
    // The icon box is 15 percent larger than the nominal size: 13 gives 14.95, rounded to 15.
    const int side = std::max(1, int(std::lround(size * 1.15)));
    button->setIcon(Symbols::icon(name, color));
    button->setIconSize(QSize(side, side));
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QStringList shownTexts(std::initializer_list<QLabel*> labels)
{
    QStringList result;
    for (QLabel* label : labels) {
        // isHidden() tells only whether the label itself was hidden, so the texts can be read even
        // while the window is not on screen.
        if (!label->isHidden())
            result << label->text();
    }
    return result;
}

void showNames(QLabel* title, QLabel* album, QLabel* artist, const std::optional<Track>& song,
               const QPalette& palette)
{
    if (!song) {
        title->setText(QStringLiteral("Not Playing"));
        setTextColor(title, secondary(palette));
        album->hide();
        artist->hide();
        return;
    }
    title->setText(QString::fromStdString(song->title));
    // Needed after "Not Playing", which left the title in the secondary shade.
    setTextColor(title, palette.color(QPalette::WindowText));
    album->setText(song->album.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(song->album));
    // With both artists empty the line stays shown but blank; only the album has a placeholder.
    artist->setText(QString::fromStdString(song->artist.empty() ? song->groupArtist : song->artist));
    album->show();
    artist->show();
}

}
