#include "app/ui/VisualizerWindow.h"

#include "app/LibraryModel.h"
#include "widgets/PageRegistry.h"

#include <QPalette>
#include <QVBoxLayout>

namespace folvia {

VisualizerWindow::VisualizerWindow(LibraryModel* model, QWidget* parent) : QWidget(parent, Qt::Window), model_(model)
{
    setObjectName(QStringLiteral("visualizer"));
    setWindowTitle(QStringLiteral("Visualizer"));
    resize(1280, 720);
    setMinimumSize(320, 180);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    buildContent();
}

void VisualizerWindow::buildContent()
{
    QWidget* view = PageRegistry::shared().makeWindowView(QStringLiteral("visualizer"), model_);
    if (!view)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

}
