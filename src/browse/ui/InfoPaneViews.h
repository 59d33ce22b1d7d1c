#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/InfoText.h"
#include "store/Records.h"

#include <QFont>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace folvia {

// The info pane's look, in one place: sizes are the points of a 13-point body font, scaled to
// the user's own font size.
namespace InspectorStyle {
QFont font(double points, QFont::Weight weight = QFont::Normal);
QFont monospaced(double points);
// Text colours below the primary one: for lines under a title, and for labels and "—".
QColor secondary();
QColor tertiary();
// A word-wrapping label in `font` and `color` (the palette's text colour when invalid).
QLabel* label(const QString& text, const QFont& font, QColor color = QColor(), QWidget* parent = nullptr);
}

// Read-only text that wraps anywhere a line must break (paths and digests have few spaces),
// can be selected and copied as it is, and is exactly as tall as its lines.
class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);
    void setContent(const QString& text, const QFont& font, const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The pane scrolls as a whole; a value never keeps the wheel.
    void wheelEvent(QWheelEvent* event) override;

private:
    void fitHeight();
};

// A labelled value: the label small and faint, the value below it; a song without the value
// shows "—".
class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const InfoRowText& row, QWidget* parent = nullptr);
    const InfoRowText& row() const { return row_; }
    // The text on screen: the value, or "—".
    QString shownValue() const;

private:
    InfoRowText row_;
};

// A titled part of the pane, its title in small capitals, with an optional button at the end of
// the title line.
class InfoSection : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString title;
        std::function<void()> run;
        bool enabled = true;
        QString help;
    };

    InfoSection(const QString& title, std::optional<Action> action = std::nullopt, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // The header's button; null when the section has none.
    QPushButton* actionButton() const { return actionButton_; }
    QVBoxLayout* body() const { return body_; }
    void addRows(const std::vector<InfoRowText>& rows);

private:
    QString title_;
    QPushButton* actionButton_ = nullptr;
    QVBoxLayout* body_;
};

// The action bar pinned under the pane's content: Clear Album Art and Delete for songs in the
// library; Put Back and Delete Permanently… for deleted songs.
class InspectorFooter : public QWidget {
    Q_OBJECT
public:
    // `deleted` present selects the deleted-song form; `tracks` are then their records.
    InspectorFooter(const BrowseViewUses& uses, std::vector<Track> tracks, std::optional<std::vector<DeletedTrack>> deleted,
                    bool canClearArt, QWidget* parent = nullptr);

    // Top to bottom: Clear Album Art and Delete, or Put Back and Delete Permanently….
    QPushButton* firstButton() const { return first_; }
    QPushButton* secondButton() const { return second_; }
    // The permanent-deletion question while it is open.
    QMessageBox* confirmation() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrowseViewUses uses_;
    std::vector<Track> tracks_;
    std::optional<std::vector<DeletedTrack>> deleted_;
    QPushButton* first_;
    QPushButton* second_;
    QPointer<QMessageBox> confirmation_;
};

// What the pane shows for its songs: a scrolling column padded 16 points, 14 points between
// its parts, and the action bar pinned below it.
class InspectorPage : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPage(QWidget* parent = nullptr);

    InspectorFooter* footer() const { return footer_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The tag editor while "Edit" has it open in the "Tags" section; null otherwise.
    QWidget* tagEditor() const { return editor_; }
    // The section with this title, or null when it is not shown.
    InfoSection* section(const QString& title) const;

protected:
    // The heading at the top of the column: lines of text 2 points apart taking the width, and
    // room at their end for a control (the favorite heart), aligned at the top.
    struct Heading {
        QWidget* row;
        QHBoxLayout* layout;
        QVBoxLayout* lines;
    };
    Heading addHeading();
    // Takes every part out of the column; they go once control returns to the event loop, so a
    // part may clear the column from its own signal.
    void clearColumn();
    // Refills the column through `fill` without moving the scroll position.
    template <typename Fill>
    void refill(Fill fill)
    {
        const int scrolled = scrollPosition();
        keepTagEditor();
        clearColumn();
        fill();
        restoreScrollPosition(scrolled);
    }
    void setFooter(InspectorFooter* footer);

    // The tag editor of the "Tags" section. It outlives refills of the column, with whatever was
    // typed, until it closes itself (then `rebuild` runs) or closeTagEditor() is called.
    // The "Edit" action that opens it for `tracks`; none while it is open.
    std::optional<InfoSection::Action> editAction(const BrowseViewUses& uses, std::vector<Track> tracks, std::function<void()> rebuild);
    void closeTagEditor();
    // Puts the open editor into `section`; false when none is open.
    bool placeTagEditor(InfoSection* section);

    QWidget* column_;
    QVBoxLayout* columnLayout_;

private:
    int scrollPosition() const;
    void restoreScrollPosition(int value);
    void keepTagEditor();

    QPointer<QWidget> editor_;
    QVBoxLayout* outer_;
    QScrollArea* scroll_;
    InspectorFooter* footer_ = nullptr;
};

}
