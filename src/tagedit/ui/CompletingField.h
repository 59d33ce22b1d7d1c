#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>

namespace folvia {

// A one-line field for names the library can complete. While the user types at the end of the
// text, it asks `complete` for a full name and shows the part not yet typed behind the caret,
// selected, so typing on replaces it. Tab, Return, Right and End take the completion; Escape
// takes it back; leaving the field keeps it. value() is what the field stands for: the whole
// name while a completion is on show.
class CompletingField : public QLineEdit {
    Q_OBJECT
public:
    // From the whole typed text to the name it completes to.
    using Complete = std::function<std::optional<QString>(const QString& typed)>;

    explicit CompletingField(QWidget* parent = nullptr);

    void setComplete(Complete complete) { complete_ = std::move(complete); }
    const QString& value() const { return value_; }
    // A new value from the host: shown as it is, ending any completion on show. A value equal
    // to the field's own leaves the field alone.
    void setValue(const QString& value);
    // Asks once for keyboard focus, on the next turn of the event loop.
    void focusSoon();
    bool completing() const { return pending_.has_value(); }

signals:
    // The value changed by typing, completing, accepting or reverting.
    void valueEdited(const QString& value);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Pending {
        QString typed;
        QString name;
    };

    void edited(const QString& current);
    void propose(const QString& typed, const QString& name, qsizetype matchEnd);
    void accept();
    void revert();
    void push(const QString& value);

    Complete complete_;
    QString value_;
    QString shown_;
    std::optional<Pending> pending_;
};

}
