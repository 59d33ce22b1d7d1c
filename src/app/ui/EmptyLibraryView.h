#pragma once

#include <QScrollArea>

class QLabel;
class QPushButton;

namespace folvia {

class LibraryModel;

// The welcome page of an empty library: a greeting and the three steps of getting started,
// with buttons that start the first imports.
class EmptyLibraryView : public QScrollArea {
    Q_OBJECT
public:
    explicit EmptyLibraryView(LibraryModel* model, QWidget* parent = nullptr);

    // Shows or hides the iCloud button as the folder comes and goes; called whenever the
    // page is shown.
    void refresh();

signals:
    void importMusicLibrary();
    void addFolder();
    void importICloudFolder();

private:
    LibraryModel* model_;
    QPushButton* musicLibrary_;
    QPushButton* folder_;
    QPushButton* iCloud_;
};

// The system's "content unavailable" presentation: a symbol, a title and a description,
// centred in the space given.
class UnavailableView : public QWidget {
    Q_OBJECT
public:
    UnavailableView(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    void setDescription(const QString& text);
    void setTitle(const QString& text);
    QString title() const;
    QString description() const;

private:
    QLabel* title_;
    QLabel* description_;
};

}
