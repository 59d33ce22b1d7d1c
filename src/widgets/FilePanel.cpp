/*
 * Adds an explanatory message below a file dialog's own controls.
 */
#include "widgets/FilePanel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace folvia {

void preparePanel(QFileDialog& dialog, const QString& message)
{
    // A native dialog offers no Qt layout to extend, so Qt's own is required.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* text = new QLabel(message, &dialog);
        text->setWordWrap(true);
        grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

}
