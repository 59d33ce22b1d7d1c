#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace folvia {

class MediaServer;

// The Network Sharing page's box for the app's own DLNA/UPnP media server: the switch, the
// name players see with a way to change it, what the server is doing and the address to give
// a player by hand, hints for common players, and the players that connected recently.
class MediaServerBox : public QWidget {
public:
    explicit MediaServerBox(MediaServer* server, QWidget* parent = nullptr);

    QCheckBox* serveSwitch() const { return switch_; }
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* renameButton() const { return rename_; }

private:
    void rebuild();
    void nameChanged();
    void updateRenameButton();

    QPointer<MediaServer> server_;
    QCheckBox* switch_ = nullptr;
    QWidget* nameRow_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* rename_ = nullptr;
    QWidget* details_ = nullptr;
    QVBoxLayout* detailsLayout_ = nullptr;
    QTimer ages_;
};

}
