#pragma once

#include "app/WindowUses.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace folvia {

// The one-line bar along the bottom of the detail area: tag-writing progress, an import's
// progress with Stop, the last notice with its buttons, or the library summary.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(const WindowUses& uses, QWidget* parent = nullptr);

    QString text() const;

private:
    void refresh();
    void paintEvent(QPaintEvent* event) override;

    WindowUses uses_;
    QProgressBar* spinner_;
    QProgressBar* bar_;
    QLabel* text_;
    QLabel* detail_;
    QLabel* stats_;
    QPushButton* stop_;
    QPushButton* history_;
    QPushButton* undo_;
    QPushButton* done_;
};

}
