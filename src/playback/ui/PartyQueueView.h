#pragma once

#include "art/CoverSource.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

#include <set>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace folvia {

class CoverSlot;
class Player;
class QueueRowsModel;
class SpectrumMeter;

// The party's up-next list: rows are dragged to reorder the line; a drop moves them in the
// player, which the rows then follow.
class PartyQueueList : public QListView {
    Q_OBJECT
public:
    explicit PartyQueueList(Player* player, QWidget* parent = nullptr);

    // Moves the selected rows so that they land before the row at `destination` (an up-next
    // position before the move; the row count for the end).
    void moveSelected(int destination);
    void setEmptyText(const QString& text);
    const QString& emptyText() const { return emptyText_; }

protected:
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Player* player_;
    QString emptyText_;
};

// The Party Queue: the song now playing and the party's line after it, which the host can
// reorder, thin out, clear or end; "No Party" with a way to start one while none runs.
class PartyQueueView : public QWidget {
    Q_OBJECT
public:
    PartyQueueView(CoverSource covers, Player* player, QWidget* parent = nullptr);

    bool showsParty() const;
    QString headerText() const;
    QString headerLength() const;
    // The text over the empty list, or the placeholder beside the empty cover place.
    QString emptyListText() const;
    QString nowPlayingText() const;
    QueueRowsModel* rows() const { return rows_; }
    PartyQueueList* list() const { return list_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* endButton() const { return end_; }
    QPushButton* startButton() const { return start_; }

    // The context menu's items for the rows at these up-next positions (none for no rows).
    static QStringList menuItems(const std::set<int>& positions);
    // "Play Now": the earliest of the rows starts at once.
    void playNow(const std::set<int>& positions);
    // Takes every up-next entry of the rows' songs out of the line, then empties the selection.
    void remove(const std::set<int>& positions);
    std::set<int> selectedPositions() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeNoParty();
    QWidget* makeParty();
    void refresh();
    void refreshNowPlaying();
    void showMenu(const QPoint& at);

    CoverSource covers_;
    Player* player_;
    QStackedWidget* stack_;
    QWidget* noParty_;
    QWidget* party_;
    QPushButton* start_;
    CoverSlot* cover_;
    QLabel* nowLabel_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* nothing_;
    QLabel* header_;
    QLabel* headerLength_;
    QueueRowsModel* rows_;
    PartyQueueList* list_;
    QPushButton* clear_;
    QPushButton* end_;
};

// The one floating Party Queue panel of the app: made on first show, then kept; its frame is
// remembered under "PartyQueue".
class PartyPanel : public QObject {
    Q_OBJECT
public:
    PartyPanel(CoverSource covers, Player* player, QWidget* owner);
    ~PartyPanel() override;

    // Makes the panel on the first call, then brings it to the front without taking the focus.
    void show();
    // Orders the panel out, when it exists.
    void hide();
    bool visible() const;
    QWidget* window() const { return panel_; }

signals:
    void visibilityChanged(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();

    CoverSource covers_;
    Player* player_;
    QPointer<QWidget> owner_;
    QPointer<QWidget> panel_;
};

}
