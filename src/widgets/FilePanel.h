#pragma once

#include <QString>

class QFileDialog;

namespace folvia {

// Makes `dialog` a widget-based panel carrying `message` above its buttons, as the desktop's
// open and save panels can.
void preparePanel(QFileDialog& dialog, const QString& message);

}
