#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace folvia {

class LibraryController;
class PlaybackController;
class Player;

// The now-playing strip's row of buttons: favourite, shuffle, previous, play/pause, next,
// repeat, Up Next and the switch to the large Now Playing page. At a party shuffle and repeat
// are locked and say why.
class Transport : public QWidget {
    Q_OBJECT
public:
    Transport(LibraryController& library, PlaybackController& playback, Player* player, QWidget* parent = nullptr);

    QToolButton* favoriteButton() const { return favorite_; }
    QToolButton* shuffleButton() const { return shuffle_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* repeatButton() const { return repeat_; }
    QToolButton* upNextButton() const { return upNext_; }
    QToolButton* largeViewButton() const { return large_; }

    // The symbol each button shows now, by its name, for tests and accessibility.
    QString symbolOf(QToolButton* button) const;
    // Whether the button is drawn in the accent colour.
    bool accented(QToolButton* button) const;

    bool showingQueue() const { return popover_ && popover_->isVisible(); }
    void setShowingQueue(bool showing);

protected:
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeButton(const QString& help);
    void show(QToolButton* button, const QString& symbol, double size, bool accent, bool secondary);
    void refresh();

    LibraryController& library_;
    PlaybackController& playback_;
    Player* player_;
    QToolButton* favorite_;
    QToolButton* shuffle_;
    QToolButton* previous_;
    QToolButton* play_;
    QToolButton* next_;
    QToolButton* repeat_;
    QToolButton* upNext_;
    QToolButton* large_;
    QPointer<QWidget> popover_;
};

// The position slider between the elapsed and the remaining time. A drag moves only the shown
// times; letting go seeks once, to where the knob was let go.
class Scrubber : public QWidget {
    Q_OBJECT
public:
    explicit Scrubber(Player* player, QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QString elapsedText() const;
    QString remainingText() const;
    std::optional<double> dragging() const { return dragging_; }

    // The slider's edits, in seconds: a move while held, and the end of the edit.
    void moveTo(double seconds);
    void endEdit();

private:
    double shownPosition() const;
    void refresh();

    Player* player_;
    QLabel* elapsed_;
    QSlider* slider_;
    QLabel* remaining_;
    std::optional<double> dragging_;
};

}
