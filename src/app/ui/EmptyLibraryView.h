#pragma once

#include <QScrollArea>

class QPushButton;

namespace folvia {

class ImportController;
class LibraryController;

// The welcome page of an empty library: a greeting and the three steps of getting started,
// with buttons that start the first imports.
class EmptyLibraryView : public QScrollArea {
    Q_OBJECT
public:
    EmptyLibraryView(const LibraryController& library, ImportController& imports, QWidget* parent = nullptr);

    // Shows or hides the iCloud button as the folder comes and goes; called whenever the
    // page is shown.
    void refresh();

signals:
    void importMusicLibrary();
    void addFolder();
    void importICloudFolder();

private:
    const LibraryController& library_;
    ImportController& imports_;
    QPushButton* musicLibrary_;
    QPushButton* folder_;
    QPushButton* iCloud_;
};

}
