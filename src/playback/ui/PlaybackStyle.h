#pragma once

#include "store/Records.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

class QLabel;
class QToolButton;

// The type sizes, shades and symbols shared by the playback views. Sizes are in points of the
// layout, which are the window's logical pixels.
namespace folvia::PlaybackStyle {

// The app's font at `size` points with `weight`.
QFont font(double size, QFont::Weight weight = QFont::Normal);

// Text shades on the window: secondary for captions, tertiary for handles, and the quaternary
// fill of empty cover places.
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternaryFill(const QPalette& palette);
QColor accent(const QPalette& palette);

// A clock reading of seconds; a value that is not finite reads as 0.
QString time(double seconds);

// A borderless button showing the symbol `name` at `size` points in `color`.
void setSymbol(QToolButton* button, const QString& name, double size, const QColor& color);

// Sets the label's text colour.
void setTextColor(QLabel* label, const QColor& color);

// The texts of the labels that are shown, in order: the name lines of a now-playing view.
QStringList shownTexts(std::initializer_list<QLabel*> labels);

// Fills a now-playing view's name lines with the song, or reads "Not Playing" in the
// secondary shade of `palette` (the view's) with the album and artist lines hidden.
void showNames(QLabel* title, QLabel* album, QLabel* artist, const std::optional<Track>& song,
               const QPalette& palette);

}
