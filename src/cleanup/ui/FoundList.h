#pragma once

#include <QAbstractButton>
#include <QStyledItemDelegate>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace folvia {

class UnavailableView;

// What every cleanup tab shares: the list of findings with its heading, the finding row, the
// all-clear state, the radio-style choice row, the detail heading, and the two rules by which a
// tab picks its next selection.

// The item to select once `after` has been dealt with: the one after it, the first after the
// last or when `after` is absent or not listed; none for an empty list.
template <typename Id>
std::optional<Id> next(const std::optional<Id>& after, const std::vector<Id>& ids)
{
    if (ids.empty())
        return std::nullopt;
    if (after) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == *after)
                return i + 1 < ids.size() ? ids[i + 1] : ids.front();
        }
    }
    return ids.front();
}

// The selection after the list was reloaded: the same item while it is listed, else the nearest
// survivor further down the old list, else the nearest one above it, else the new first.
template <typename Id>
std::optional<Id> keepGoing(const std::optional<Id>& from, const std::vector<Id>& was, const std::vector<Id>& now)
{
    const std::optional<Id> first = now.empty() ? std::nullopt : std::optional<Id>(now.front());
    if (!from)
        return first;
    const std::set<Id> alive(now.begin(), now.end());
    if (alive.count(*from))
        return from;
    size_t at = 0;
    while (at < was.size() && !(was[at] == *from))
        ++at;
    if (at == was.size())
        return first;
    for (size_t i = at + 1; i < was.size(); ++i) {
        if (alive.count(was[i]))
            return was[i];
    }
    for (size_t i = at; i-- > 0;) {
        if (alive.count(was[i]))
            return was[i];
    }
    return first;
}

// One finding in a list: its title with a count beside the first line, and a line of detail,
// drawn by the list itself rather than by a widget per row, so long lists fill at once.
class FoundRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Content {
        QString id;
        QString title;
        QString count;
        QString detail;
        bool operator==(const Content&) const = default;
    };
    // The item roles holding the count and the detail; the title is the display text.
    static constexpr int countRole = Qt::UserRole + 1;
    static constexpr int detailRole = Qt::UserRole + 2;

    explicit FoundRow(QListWidget* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout {
        QRect title, count, detail;
    };
    // Where the pieces go for a row as wide as `width`, from its top left.
    Layout layout(const QModelIndex& index, int width) const;
    int width() const;

    QListWidget* list_;
    QFont titleFont_;
    QFont smallFont_;
};

// The fixed-width list of a tab's findings under its heading, with an optional accessory at the
// heading line's end. Selecting a row reports its id; the tab sets the selection back.
class FoundList : public QWidget {
    Q_OBJECT
public:
    explicit FoundList(QWidget* parent = nullptr);

    void setHeading(const QString& text);
    QString heading() const;
    // Shown at the trailing end of the heading line; the list takes it over.
    void setAccessory(QWidget* accessory);
    // Replaces the rows; the selection is kept when its id is still listed.
    void setRows(const std::vector<FoundRow::Content>& rows);
    const std::vector<FoundRow::Content>& rows() const { return rows_; }
    std::vector<QString> ids() const;
    // Selects the row with this id, or nothing; reports no change.
    void setSelection(const std::optional<QString>& id);
    std::optional<QString> selection() const;
    QListWidget* list() const { return list_; }

signals:
    // The user chose a row (or the keyboard moved the selection).
    void selectionChanged(std::optional<QString> id);

private:
    QLabel* heading_;
    QHBoxLayout* headingLine_;
    QWidget* accessory_ = nullptr;
    QListWidget* list_;
    std::vector<FoundRow::Content> rows_;
    bool quiet_ = false;
};

// A tab's "Nothing to Fix" state with the sentence saying what was looked for.
class AllClear : public QWidget {
    Q_OBJECT
public:
    explicit AllClear(const QString& what, QWidget* parent = nullptr);
    QString what() const;

private:
    UnavailableView* view_;
};

// A radio-style row: a circle, filled when selected, and a label; the whole row is clickable.
// The caller decides what selected means, so a group behaves as radio buttons only because the
// caller selects one at a time.
class Choice : public QAbstractButton {
    Q_OBJECT
public:
    // The label is taken over; none gives the circle alone.
    explicit Choice(QWidget* label = nullptr, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    QWidget* label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QWidget* label_;
};

// The heading of a detail pane: a caption, then the title in large bold type with an optional
// subtitle after a dash.
class DetailHeading : public QWidget {
    Q_OBJECT
public:
    DetailHeading(const QString& caption, const QString& title, const std::optional<QString>& subtitle,
                  QWidget* parent = nullptr);
    void set(const QString& caption, const QString& title, const std::optional<QString>& subtitle);
    QString caption() const;
    // The title line as plain text: "Title  — Subtitle".
    QString titleText() const;

private:
    QLabel* caption_;
    QLabel* title_;
    QString plainTitle_;
};

// The "or type another" row under a detail's choices: a choice and a text field. Typing a
// non-empty text, or clicking the choice, picks the typed text; emptying the field does not
// take the pick back.
class TypedChoice : public QWidget {
    Q_OBJECT
public:
    TypedChoice(const QString& placeholder, QWidget* parent = nullptr);
    Choice* choice() const { return choice_; }
    QLineEdit* field() const { return field_; }
    // The typed text without the horizontal blanks at its ends.
    QString text() const;

signals:
    void picked();
    void edited();

private:
    Choice* choice_;
    QLineEdit* field_;
};

// A detail's closing row, in the footer under the column Look::detailColumn made: the button
// that declines for good, "Skip", a space, then the fix in the prominent style. Returns the fix
// button; the others are named by their texts.
QPushButton* addButtonRow(QVBoxLayout* column, const QString& decline, std::function<void()> declined,
                          std::function<void()> skip, const QString& fix, std::function<void()> fixed);

// Text with horizontal blanks (spaces, tabs and the other space separators, not line breaks)
// removed from both ends.
QString trimmedBlanks(const QString& text);

// The pieces of cleanup texts: a count with the locale's digit grouping, and one in plain digits.
QString grouped(int64_t number);
QString plain(int64_t number);
// A noun with "s" unless the count is 1: "1 song", "1,200 songs".
QString counted(int64_t number, const QString& noun);

}
