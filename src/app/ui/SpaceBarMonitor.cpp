#include "app/ui/SpaceBarMonitor.h"

#include "playback/Player.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace folvia {

namespace {

// A widget that takes typed text: there a space is a space.
bool editsText(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}

SpaceBarMonitor::SpaceBarMonitor(Player* player, QObject* parent) : QObject(parent), player_(player)
{
    qApp->installEventFilter(this);
}

bool SpaceBarMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Only the key press aimed at a widget; the same event travelling on to the widget's
    // parents and the window is never a second press.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return false;
    if (editsText(static_cast<QWidget*>(watched)) || editsText(QApplication::focusWidget()))
        return false;
    if (player_)
        player_->togglePlayPause();
    return true;
}

}
