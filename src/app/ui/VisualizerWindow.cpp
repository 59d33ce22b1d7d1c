/*
 * Makes a black top-level window and, when given a view, stretches it over the whole area through
 * a layout without margins.
 */
#include "app/ui/VisualizerWindow.h"

#include <QPalette>
#include <QVBoxLayout>

namespace folvia {

VisualizerWindow::VisualizerWindow(QWidget* view, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("visualizer"));
    setWindowTitle(QStringLiteral("Visualizer"));
    resize(1280, 720);
    setMinimumSize(320, 180);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // With a null view the window stays plain black.
    if (!view)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

}
