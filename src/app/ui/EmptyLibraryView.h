#pragma once

#include <QScrollArea>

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

}
