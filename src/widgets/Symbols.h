#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The app's own symbol images, drawn as SVG and compiled in, looked up by the symbol names the
// views use ("music.note", "trash" …). A symbol takes the colour it is drawn in.
namespace folvia::Symbols {

// The icon of `name` in `color` (the palette's text colour when invalid); a null icon for an
// unknown name.
QIcon icon(const QString& name, QColor color = QColor());

QPixmap pixmap(const QString& name, int size, QColor color = QColor());

bool exists(const QString& name);

}
