#pragma once

#include "link/LinkServer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QGridLayout;
class QLabel;
class QCheckBox;

namespace folvia {

class LibraryController;
class PhonesController;

// Makes the named view about one phone that another subsystem offers for its card ("syncStatus",
// "manifestRow"), or null when there is none.
using MakePhoneView = std::function<QWidget*(const QString& name, const std::string& phoneID, QWidget* parent)>;

// The phone's storage from its last report: the app's part, other apps' part and the free part.
class StorageBar : public QWidget {
    Q_OBJECT
public:
    explicit StorageBar(const PhoneReport& report, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhoneReport report_;
};

// One paired phone: who it is, whether it is connected, its last report, its last sync, its
// sync status, a warning when the pairing looks stale, the manifest row and the actions.
class PhoneCard : public QWidget {
    Q_OBJECT
public:
    PhoneCard(const MakePhoneView& makePhoneView, const LinkServer::Phone& phone, QWidget* parent = nullptr);

signals:
    void renameAsked(const LinkServer::Phone& phone);
    void unpairAsked(const LinkServer::Phone& phone);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The All Phones page: the Open to Pair switch, the link's problem, and a card per paired phone.
class PhonesView : public QWidget {
    Q_OBJECT
public:
    PhonesView(PhonesController& phones, const LibraryController& library, MakePhoneView makePhoneView,
               QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rename(const LinkServer::Phone& phone);
    void unpair(const LinkServer::Phone& phone);

    PhonesController& phones_;
    MakePhoneView makePhoneView_;
    QPointer<LinkServer> link_;
    QWidget* content_ = nullptr;
    QWidget* scroll_ = nullptr;
    QCheckBox* openToPair_ = nullptr;
    QLabel* openText_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* keys_ = nullptr;
    QWidget* heading_ = nullptr;
    QWidget* empty_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<PhoneCard*> cards_;
    int columns_ = 0;
};

}
