/*
 * Sets up a top-level window, even when it has a parent, and fills it to the edges with one
 * HelpView on the given state.
 */
#include "help/ui/HelpWindow.h"

#include "help/ui/HelpView.h"

#include <QVBoxLayout>

namespace folvia {

HelpWindow::HelpWindow(HelpState* help, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Folvia Help"));
    resize(940, 680);
    setMinimumSize(720, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new HelpView(help, this);
    layout->addWidget(view_);
}

}
