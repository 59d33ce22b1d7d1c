#pragma once

#include "app/PartyToast.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace folvia {

class PlaybackController;
class Player;

// The card that answers party actions over the bottom of the main window: what just happened,
// "Undo" when it can be taken back, and gone by itself after a few seconds. It shows the
// model's current party notice and clears it when its time is up or on Undo.
class PartyToastView : public QWidget {
    Q_OBJECT
public:
    // Runs `done` on the GUI thread after `ms` milliseconds, unless `context` is gone by then.
    using Sleep = std::function<void(int ms, QObject* context, std::function<void()> done)>;

    PartyToastView(PlaybackController& playback, Player* player, QWidget* parent = nullptr, Sleep sleep = {});

    // The notice's text as rich text: the verb and a space, the title in bold, then the text.
    static QString message(const PartyToast& toast);
    // How long a notice stays: 5 seconds with Undo or a title, 8 for a plain one.
    static int displayMs(const PartyToast& toast);

    QString shownMessage() const;
    QToolButton* undoButton() const { return undo_; }
    // Whether the card is showing, or on its way in (not while fading out).
    bool showing() const { return showing_; }
    void undo();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The card appeared, went or changed size; its owner places it again.
    void placementChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void fade(bool in);

    PlaybackController& playback_;
    Player* player_;
    Sleep sleep_;
    QLabel* label_;
    QToolButton* undo_;
    QUuid shownID_;
    bool showing_ = false;
};

}
