#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace folvia {

// The player's current notice (a song that failed to play …) as a small floating card with a
// close button. With no notice it is hidden and takes no space.
class NoticeBanner : public QWidget {
    Q_OBJECT
public:
    struct Notice {
        QString headline;
        QString detail;
    };

    explicit NoticeBanner(QWidget* parent = nullptr);

    void setNotice(const std::optional<Notice>& notice);

signals:
    // The user closed the card; the owner clears the player's notice.
    void closeRequested();

private:
    void paintEvent(QPaintEvent* event) override;

    QLabel* headline_;
    QLabel* detail_;
};

}
