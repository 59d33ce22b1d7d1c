/*
 * Gives the help window its object name, title, default size and minimum size.
 */
#include "app/ui/HelpWindow.h"

namespace folvia {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Folvia Help"));
    resize(940, 680);
    setMinimumSize(720, 440);
}

}
