#pragma once

#include <QWidget>

namespace folvia {

// The help window: 940×680 by default, at least 720×440; the help topics fill it.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
};

}
