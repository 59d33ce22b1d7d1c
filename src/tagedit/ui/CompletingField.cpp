#include "tagedit/ui/CompletingField.h"

#include "tagedit/TagCompletions.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace folvia {

CompletingField::CompletingField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &CompletingField::edited);
}

void CompletingField::setValue(const QString& value)
{
    if (value == value_)
        return;
    pending_.reset();
    value_ = value;
    shown_ = value;
    setText(value);
}

void CompletingField::focusSoon()
{
    QTimer::singleShot(0, this, [this] {
        if (window())
            setFocus(Qt::OtherFocusReason);
    });
}

void CompletingField::push(const QString& value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueEdited(value_);
}

void CompletingField::edited(const QString& current)
{
    const QString previous = pending_ ? pending_->typed : shown_;
    shown_ = current;
    pending_.reset();
    push(current);
    // Only text added at the end proposes a name; deleting never does.
    if (current.size() <= previous.size() || hasSelectedText() || cursorPosition() != current.size() || !complete_)
        return;
    const std::optional<QString> name = complete_(current);
    if (!name)
        return;
    const std::optional<qsizetype> end = TagCompletions::matchEnd(*name, current);
    if (!end || *end >= name->size())
        return;
    // After the edit has settled; dropped when the text changed meanwhile.
    QTimer::singleShot(0, this, [this, typed = current, name = *name, end = *end] { propose(typed, name, end); });
}

void CompletingField::propose(const QString& typed, const QString& name, qsizetype matchEnd)
{
    if (text() != typed || shown_ != typed || hasSelectedText() || cursorPosition() != typed.size())
        return;
    const QString rest = name.mid(matchEnd);
    setText(typed + rest);
    setSelection(int(typed.size()), int(rest.size()));
    shown_ = text();
    pending_ = Pending{typed, name};
    push(name);
}

void CompletingField::accept()
{
    if (!pending_ || text() != shown_)
        return;
    const QString name = pending_->name;
    pending_.reset();
    setText(name);
    setCursorPosition(int(name.size()));
    shown_ = name;
    push(name);
}

void CompletingField::revert()
{
    const QString typed = pending_->typed;
    pending_.reset();
    setText(typed);
    setCursorPosition(int(typed.size()));
    shown_ = typed;
    push(typed);
}

bool CompletingField::event(QEvent* event)
{
    // Escape taking a completion back belongs to this field: claimed before the window's
    // shortcuts (the editor's Cancel) can take it, so keyPressEvent gets it.
    if (event->type() == QEvent::ShortcutOverride && pending_
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    // Tab moves focus before keyPressEvent sees it: the completion is taken first, and the
    // focus still moves on.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && pending_)
            accept();
    }
    return QLineEdit::event(event);
}

void CompletingField::keyPressEvent(QKeyEvent* event)
{
    if (pending_) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            break;  // not consumed: Return goes on to the field's own handling
        case Qt::Key_Right:
        case Qt::Key_End:
            accept();
            event->accept();
            return;
        case Qt::Key_Escape:
            revert();
            event->accept();
            return;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CompletingField::focusOutEvent(QFocusEvent* event)
{
    accept();
    QLineEdit::focusOutEvent(event);
}

}
