/*
 * Turns Up, Down, Backspace and Delete into selection moves and deletions through an event filter
 * on the whole application. Show and Hide events of the host switch that filter on and off. Key
 * presses then go to handle(), whose true result consumes the key. The list from setList() decides
 * both whether the selection belongs to this page and what the arrows move through.
 */
#include "browse/ui/SelectionKeys.h"

#include "app/library/LibraryController.h"
#include "app/browse/BrowseController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace folvia {

SelectionKeys::SelectionKeys(const BrowseViewUses& uses, QWidget* host) : QObject(host), uses_(uses), host_(host)
{
    host->installEventFilter(this);
    // A host that is already visible sends no further Show event, so the starting state is set
    // directly.
    setMonitoring(host->isVisible());
}

SelectionKeys::~SelectionKeys() { setMonitoring(false); }

void SelectionKeys::setList(std::vector<Track> list) { list_ = std::move(list); }

void SelectionKeys::setMonitoring(bool on)
{
    if (on == monitoring_ || !qApp)
        return;
    monitoring_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool SelectionKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_) {
        if (event->type() == QEvent::Show)
            setMonitoring(true);
        else if (event->type() == QEvent::Hide)
            setMonitoring(false);
        return false;
    }
    if (event->type() == QEvent::KeyPress && monitoring_)
        return handle(watched, *static_cast<QKeyEvent*>(event));
    return false;
}

bool SelectionKeys::handle(QObject* target, const QKeyEvent& event)
{
    const int key = event.key();
    const bool arrow = key == Qt::Key_Down || key == Qt::Key_Up;
    if (!arrow && key != Qt::Key_Backspace && key != Qt::Key_Delete)
        return false;
    // Of the modifiers only these four count (the keypad flag, for one, does not).
    const auto held = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool extending = held == Qt::ShiftModifier;
    // Shift+Down passes and extends the selection; Shift+Delete and Ctrl+Down go on to their usual
    // receiver.
    if (held != Qt::NoModifier && !(extending && arrow))
        return false;
    // Qt hands a key to the window object before any widget. That object is no QWidget, so the
    // first delivery passes through here.
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || !widget->window() || widget->window()->windowType() == Qt::Tool)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus))
        return false;
    const auto& selection = uses_.browse.selection();
    if (selection.empty())
        return false;
    // Songs are matched by id, and one outsider is enough to refuse: with 1, 2 and 3 listed, a
    // selection of 2 and 9 is left alone.
    const bool ours = std::all_of(selection.begin(), selection.end(), [this](const Track& song) {
        return std::any_of(list_.begin(), list_.end(), [&](const Track& t) { return t.id == song.id; });
    });
    if (!ours)
        return false;
    if (arrow)
        uses_.browse.moveSelection(key == Qt::Key_Down ? 1 : -1, list_, extending);
    else
        uses_.library.deleteSongs(selection);
    return true;
}

}
