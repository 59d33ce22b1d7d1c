/*
 * Builds two widgets that mirror a shared player: a row of buttons, and a position slider between
 * two time labels. A click or a slider edit calls the player, the library or the playback
 * controller, and their change signals lead back to refresh(), which sets the widgets again from
 * the current values. The slider alone holds state of its own: dragging_ carries the chosen time
 * from moveTo() to endEdit() and outranks the player's time until the seek. The Up Next popup is
 * built anew for each opening and deletes itself on closing.
 */
#include "playback/ui/Transport.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "playback/Player.h"
#include "playback/ui/PlaybackStyle.h"
#include "playback/ui/UpNextView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProxyStyle>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace folvia {

namespace {

// Dynamic property keys under which show() leaves a button's symbol name and accent state, so that
// symbolOf() and accented() can read them back without looking at the drawn icon.
const char* const symbolProperty = "symbol";
const char* const accentProperty = "accented";

// A click on the slider's track puts the knob there at once, so a click is one edit.
class JumpingSliderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Only the left button is named, so the jump applies to it alone; other hints keep the
        // base style's answer.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// QSlider holds whole numbers, so its positions are in milliseconds: 83.456 s is 83456 on the
// slider.
constexpr double kMillis = 1000;

}

Transport::Transport(LibraryController& library, PlaybackController& playback, Player* player, QWidget* parent)
    : QWidget(parent), library_(library), playback_(playback), player_(player)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);
    row->addStretch(1);
    // Buttons made with an empty help text get theirs from refresh(), because it depends on the
    // state.
    favorite_ = makeButton(QString());
    shuffle_ = makeButton(QString());
    previous_ = makeButton(QStringLiteral("Previous"));
    play_ = makeButton(QString());
    next_ = makeButton(QStringLiteral("Next"));
    repeat_ = makeButton(QString());
    upNext_ = makeButton(QStringLiteral("Up Next"));
    large_ = makeButton(QString());
    // A fixed width keeps the neighbours in place when the symbol changes between play and pause.
    play_->setFixedWidth(30);
    for (QToolButton* button : {favorite_, shuffle_, previous_, play_, next_, repeat_, upNext_, large_})
        row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(favorite_, &QToolButton::clicked, this, [this] {
        // The song is looked up at the click, so the change goes to whatever is current then; with
        // no song nothing happens.
        if (auto song = player_->currentTrack())
            library_.setFavorite({*song}, !library_.isFavorite({*song}));
    });
    connect(shuffle_, &QToolButton::clicked, player_, &Player::toggleShuffle);
    connect(previous_, &QToolButton::clicked, player_, &Player::previous);
    connect(play_, &QToolButton::clicked, player_, &Player::togglePlayPause);
    connect(next_, &QToolButton::clicked, player_, &Player::next);
    connect(repeat_, &QToolButton::clicked, player_, &Player::cycleRepeatMode);
    connect(upNext_, &QToolButton::clicked, this, [this] { setShowingQueue(!showingQueue()); });
    connect(large_, &QToolButton::clicked, this, [this] { playback_.setShowingNowPlaying(!playback_.showingNowPlaying()); });

    // Since refresh() rereads everything, one slot serves all these signals. Any further state
    // shown there needs its change signal connected too, or the buttons go stale.
    for (auto signal : {&Player::queueChanged, &Player::currentIndexChanged, &Player::isPlayingChanged,
                        &Player::isLoadingChanged, &Player::shuffleEnabledChanged, &Player::repeatModeChanged,
                        &Player::isPartyingChanged})
        connect(player_, signal, this, &Transport::refresh);
    connect(&playback_, &PlaybackController::showingNowPlayingChanged, this, &Transport::refresh);
    connect(&library_, &LibraryController::favoritesChanged, this, &Transport::refresh);
    // Gives the buttons their first symbols, so all eight must exist by now.
    refresh();
}

QToolButton* Transport::makeButton(const QString& help)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(help);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

void Transport::show(QToolButton* button, const QString& symbol, double size, bool accent, bool secondary)
{
    const QPalette& pal = palette();
    // Accent wins over secondary; with neither flag the button takes the palette's ordinary button
    // text colour.
    const QColor color = accent      ? PlaybackStyle::accent(pal)
                         : secondary ? PlaybackStyle::secondary(pal)
                                     : pal.color(QPalette::ButtonText);
    PlaybackStyle::setSymbol(button, symbol, size, color);
    button->setProperty(symbolProperty, symbol);
    button->setProperty(accentProperty, accent);
}

QString Transport::symbolOf(QToolButton* button) const { return button->property(symbolProperty).toString(); }

bool Transport::accented(QToolButton* button) const { return button->property(accentProperty).toBool(); }

void Transport::refresh()
{
    const auto song = player_->currentTrack();
    const bool hasSong = song.has_value();
    const bool partying = player_->isPartying();

    // The test for a song comes first because *song may only be read when there is one.
    const bool favorite = hasSong && library_.isFavorite({*song});
    show(favorite_, favorite ? QStringLiteral("heart.fill") : QStringLiteral("heart"), 15, favorite, !favorite);
    favorite_->setToolTip(favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"));
    favorite_->setEnabled(hasSong);

    const bool shuffle = player_->shuffleEnabled();
    show(shuffle_, QStringLiteral("shuffle"), 15, shuffle, !shuffle);
    shuffle_->setEnabled(!partying);
    shuffle_->setToolTip(partying  ? QStringLiteral("No shuffle at a party: songs play in the order they were queued")
                         : shuffle ? QStringLiteral("Shuffle is on")
                                   : QStringLiteral("Shuffle is off"));

    show(previous_, QStringLiteral("backward.fill"), 22, false, false);
    previous_->setEnabled(hasSong);
    // While a song loads the button already shows pause, but its help follows playing alone.
    const bool pauseSymbol = player_->isPlaying() || player_->isLoading();
    show(play_, pauseSymbol ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 28, false, false);
    play_->setToolTip(player_->isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    play_->setEnabled(hasSong);
    show(next_, QStringLiteral("forward.fill"), 22, false, false);
    next_->setEnabled(hasSong);

    const RepeatMode mode = player_->repeatMode();
    // Both active modes are accented, but only repeating one song changes the symbol.
    show(repeat_, mode == RepeatMode::one ? QStringLiteral("repeat.1") : QStringLiteral("repeat"), 15,
         mode != RepeatMode::off, mode == RepeatMode::off);
    repeat_->setEnabled(!partying);
    // The party is tested before the mode, so a locked button explains the lock whatever the mode
    // is.
    if (partying)
        repeat_->setToolTip(QStringLiteral("No repeat at a party: it ends when the queue does"));
    else if (mode == RepeatMode::off)
        repeat_->setToolTip(QStringLiteral("Repeat is off"));
    else if (mode == RepeatMode::all)
        repeat_->setToolTip(QStringLiteral("Repeating all"));
    else
        repeat_->setToolTip(QStringLiteral("Repeating this song"));

    show(upNext_, QStringLiteral("list.bullet"), 15, false, true);

    const bool large = playback_.showingNowPlaying();
    show(large_, large ? QStringLiteral("arrow.down.right.and.arrow.up.left") : QStringLiteral("arrow.up.left.and.arrow.down.right"),
         14, large, !large);
    large_->setToolTip(large ? QStringLiteral("Back to the library (Escape)")
                             : QStringLiteral("Large Now Playing (Ctrl+Shift+N)"));
}

void Transport::setShowingQueue(bool showing)
{
    // Past this check a request to close means the popup is visible, so popover_ needs no null
    // test below.
    if (showing == showingQueue())
        return;
    if (!showing) {
        popover_->close();
        return;
    }
    // A popup below the Up Next button; a click outside closes it.
    auto* popup = new QFrame(this, Qt::Popup);
    // However the popup is closed, it is then deleted and the QPointer popover_ turns null, so
    // showingQueue() never reads a dead widget.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(new UpNextView(player_, popup));
    // The size must be settled before the move, which uses the width to centre the popup under the
    // button: 350 wide with the button's middle at x = 600, it starts at 425.
    popup->adjustSize();
    const QPoint below = upNext_->mapToGlobal(QPoint(upNext_->width() / 2, upNext_->height()));
    popup->move(below.x() - popup->width() / 2, below.y() + 4);
    popover_ = popup;
    popup->show();
}

void Transport::changeEvent(QEvent* event)
{
    // The symbols are drawn in colours taken from the palette at refresh time, so they must be
    // drawn again when it or the enabled state changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        refresh();
    QWidget::changeEvent(event);
}

Scrubber::Scrubber(Player* player, QWidget* parent) : QWidget(parent), player_(player)
{
    setMaximumWidth(460);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QFont small = PlaybackStyle::font(11);
    elapsed_ = new QLabel(this);
    remaining_ = new QLabel(this);
    for (QLabel* label : {elapsed_, remaining_}) {
        label->setFont(small);
        label->setFixedWidth(40);
        PlaybackStyle::setTextColor(label, PlaybackStyle::secondary(palette()));
    }
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    remaining_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    slider_ = new QSlider(Qt::Horizontal, this);
    // Naming the base style gives the proxy an instance of its own. Passing the style pointer
    // would hand it ownership of a style that other widgets share.
    auto* style = new JumpingSliderStyle(slider_->style()->name());
    // QWidget::setStyle() takes no ownership, so the slider becomes the parent that deletes the
    // style.
    style->setParent(slider_);
    slider_->setStyle(style);
    slider_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(elapsed_);
    row->addWidget(slider_, 1);
    row->addWidget(remaining_);

    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { moveTo(value / kMillis); });
    // A press on the track moves the knob before the slider counts as held, so no sliderMoved
    // reports that jump; the position is picked up here instead.
    connect(slider_, &QSlider::sliderPressed, this, [this] { moveTo(slider_->sliderPosition() / kMillis); });
    connect(slider_, &QSlider::sliderReleased, this, &Scrubber::endEdit);
    // Keyboard and wheel steps are an edit and its end at once.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // SliderMove also comes with drags and with the jump on a press. Letting it through would
        // seek before the knob is let go, so those are left to the three connections above.
        if (action == QAbstractSlider::SliderMove || slider_->isSliderDown())
            return;
        moveTo(slider_->sliderPosition() / kMillis);
        endEdit();
    });

    for (auto signal : {&Player::queueChanged, &Player::currentIndexChanged, &Player::durationChanged,
                        &Player::currentTimeChanged})
        connect(player_, signal, this, &Scrubber::refresh);
    refresh();
}

double Scrubber::shownPosition() const
{
    // The edited time hides the player's clock while an edit lasts. A value that isn't finite
    // becomes 0, as it couldn't be rounded to a slider position.
    const double position = dragging_ ? *dragging_ : player_->currentTime();
    return std::isfinite(position) ? position : 0;
}

QString Scrubber::elapsedText() const { return elapsed_->text(); }

QString Scrubber::remainingText() const { return remaining_->text(); }

void Scrubber::moveTo(double seconds)
{
    // Only the shown time changes here; the player hears of it in endEdit().
    dragging_ = seconds;
    refresh();
}

void Scrubber::endEdit()
{
    // Without a move before it, the end of an edit seeks nowhere.
    if (!dragging_)
        return;
    const double to = *dragging_;
    // Cleared before the seek, so that a refresh set off by the player's signals during it already
    // shows the player's own time.
    dragging_.reset();
    player_->seek(to);
    refresh();
}

void Scrubber::refresh()
{
    const double duration = std::isfinite(player_->duration()) ? player_->duration() : 0;
    // An unknown or zero duration still gives the slider a range of 0 to 10 ms instead of an empty
    // one.
    const double end = std::max(duration, 0.01);
    const double shown = shownPosition();
    slider_->setEnabled(player_->currentTrack().has_value());
    // While the knob is held the slider is left alone, or playback would pull it from under the
    // pointer; the labels below still follow. The blocker keeps these updates from being announced
    // as value changes.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        slider_->setRange(0, int(std::lround(end * kMillis)));
        slider_->setValue(int(std::lround(shown * kMillis)));
    }
    elapsed_->setText(PlaybackStyle::time(shown));
    // Counted from the real duration, not the padded end, and never below zero: 200 s with 83.5 s
    // shown leaves 116.5 s, and an unknown duration leaves 0.
    remaining_->setText(QStringLiteral("\u2212") + PlaybackStyle::time(std::max(0.0, duration - shown)));
}

}
