#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace folvia {

class LinkServer;
class PhonesController;

// The alert through which the user accepts or refuses a phone that asks to pair, shown over the
// main window whatever page is open while the link holds a prompt. Dismissing it counts as
// refusing; a prompt the link withdraws closes it without an answer.
class PairPrompt : public QObject {
    Q_OBJECT
public:
    PairPrompt(PhonesController& phones, QWidget* window);
    // The alert on screen, if any.
    QMessageBox* alert() const { return alert_; }

private:
    void follow();
    void update();

    PhonesController& phones_;
    QWidget* window_;
    QPointer<LinkServer> link_;
    QPointer<QMessageBox> alert_;
};

}
