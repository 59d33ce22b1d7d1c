#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The app's one set of symbol images, drawn as SVG and compiled in (widgets/symbols/), looked up
// by the symbol names the views use ("music.note", "trash" …). A symbol takes the colour it is
// drawn in.
namespace folvia::Symbols {

// The icon of `name` in `color` (the palette's text colour when invalid); a null icon for an
// unknown name.
QIcon icon(const QString& name, QColor color = QColor());

QPixmap pixmap(const QString& name, int size, QColor color = QColor());

// Draws `name` in `color` into the largest square centred in `rect`; nothing for an unknown name.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);

bool exists(const QString& name);

}
