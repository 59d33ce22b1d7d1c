#pragma once

#include <QToolButton>
#include <QWidget>

class QLabel;

namespace folvia {

class Player;

// The toolbar's "Party" button: an amber lamp that glows while a party runs. Its owner connects
// clicked() to the model's party button action.
class PartyToggle : public QToolButton {
    Q_OBJECT
public:
    explicit PartyToggle(Player* player, QWidget* parent = nullptr);

    bool on() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Player* player_;
};

// The strip under the now-playing bar while a party runs, saying what double-click does now.
class PartyBanner : public QWidget {
    Q_OBJECT
public:
    explicit PartyBanner(QWidget* parent = nullptr);

    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QLabel* label_;
};

}
