#include "widgets/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <algorithm>

namespace folvia::Symbols {

namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg"); }

QByteArray coloredSvg(const QString& name, const QColor& color)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name().toLatin1());
    return svg;
}

QColor effective(const QColor& color)
{
    return color.isValid() ? color : QApplication::palette().color(QPalette::WindowText);
}

}

bool exists(const QString& name) { return QFile::exists(resourcePath(name)); }

QPixmap pixmap(const QString& name, int size, QColor color)
{
    QSvgRenderer renderer(coloredSvg(name, effective(color)));
    if (!renderer.isValid())
        return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    QSvgRenderer renderer(coloredSvg(name, effective(color)));
    if (!renderer.isValid())
        return;
    const double side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
    painter.restore();
}

QIcon icon(const QString& name, QColor color)
{
    if (!exists(name))
        return {};
    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    const QColor selected = QApplication::palette().color(QPalette::HighlightedText);
    // Drawing an icon renders thirteen images from SVG; lists show the same few symbols on every
    // row, so each one is drawn once per set of colours. Pixmaps live on the GUI thread only,
    // and so does this cache.
    static QHash<QString, QIcon> drawn;
    const QString key = name + QLatin1Char('\x1F') + effective(color).name(QColor::HexArgb) + disabled.name(QColor::HexArgb) + selected.name(QColor::HexArgb) + QString::number(qApp ? qApp->devicePixelRatio() : 1.0);
    if (auto found = drawn.constFind(key); found != drawn.constEnd())
        return *found;
    QIcon result;
    for (int size : {16, 20, 24, 32, 48})
        result.addPixmap(pixmap(name, size, color));
    for (int size : {16, 20, 24, 32})
        result.addPixmap(pixmap(name, size, disabled), QIcon::Disabled);
    // On a selected row the symbol takes the selection's text colour, or it would vanish into
    // a highlight of its own colour.
    for (int size : {16, 20, 24, 32})
        result.addPixmap(pixmap(name, size, selected), QIcon::Selected);
    drawn.insert(key, result);
    return result;
}

}
