/*
 * Sets up the visualizer and help windows as top-level windows with their names, titles and sizes.
 */
#include "app/ui/AuxWindows.h"

#include <QPalette>

namespace folvia {

VisualizerWindow::VisualizerWindow(LibraryModel* model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model)
{
    setObjectName(QStringLiteral("visualizer"));
    setWindowTitle(QStringLiteral("Visualizer"));
    resize(1280, 720);
    setMinimumSize(320, 180);
    // Starting from the widget's own palette changes the window colour alone and keeps the other
    // roles.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Folvia Help"));
    resize(940, 680);
    setMinimumSize(720, 440);
}

}
