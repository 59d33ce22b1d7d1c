#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace folvia {

// The band at the top of a browsing page: the page's title, its subtitle under it in the
// secondary colour, and the page's own controls at the trailing end.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& text);
    // Adds a control at the trailing end, after those added before.
    void addTrailing(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
    QHBoxLayout* trailing_;
};

}
