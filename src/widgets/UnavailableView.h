#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace folvia {

// The system's "content unavailable" presentation: a symbol, a title and a description,
// centred in the space given.
class UnavailableView : public QWidget {
    Q_OBJECT
public:
    UnavailableView(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    void setDescription(const QString& text);
    void setTitle(const QString& text);
    // The standard wording for a search that found nothing: "No Results for “text”".
    void setNoResults(const QString& search);
    QString title() const;
    QString description() const;

private:
    QLabel* title_;
    QLabel* description_;
};

}
