/*
 * Checks the file panels: the name and message proposed for an export, and the folder in which
 * each panel opens. The folder tests run inside a temporary home and open the real dialogs, which
 * block until closed, so a timer queued beforehand reads the folder and then cancels or confirms.
 * Confirming stores a folder in the settings that later panels share, which is why the order of
 * the openings matters and the settings are emptied around each test.
 */
#include "app/ui/Panels.h"

#include "AppTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

using namespace folvia;

TEST(LibraryExportPanel, ProposesTodaysDatedName)
{
    // The date changes from day to day, so only the shape of the name is checked.
    EXPECT_TRUE(QRegularExpression("^Folvia Library \\d{4}-\\d{2}-\\d{2}\\.csv$").match(LibraryExportPanel::proposedName()).hasMatch());
}

TEST(LibraryExportPanel, NamesTheMusicFolderWithTheHomeFolderAbbreviated)
{
    EXPECT_EQ(LibraryExportPanel::message("/home/ann/Music/Folvia", "/home/ann"),
              "Every song with all its details, and where its file is in ~/Music/Folvia. "
              "LibreOffice Calc, Excel, Numbers and other music apps can read it.");
    EXPECT_EQ(LibraryExportPanel::message("/srv/music", "/home/ann"),
              "Every song with all its details, and where its file is in /srv/music. "
              "LibreOffice Calc, Excel, Numbers and other music apps can read it.");
    // "/home/anna" starts with the same letters as "/home/ann" but is another folder, so the
    // abbreviation has to compare whole folder names.
    EXPECT_EQ(LibraryExportPanel::message("/home/anna/Music", "/home/ann"),
              "Every song with all its details, and where its file is in /home/anna/Music. "
              "LibreOffice Calc, Excel, Numbers and other music apps can read it.");
}

namespace {

// A home folder of the test's own, with the given folders in it, for the length of a test;
// the working folder is elsewhere, so a panel that opened there would show.
struct OwnHome {
    test::TempDir dir;
    // Member initializers run before the constructor's body, so this and the working folder are
    // read before either is changed.
    QByteArray oldHome = qgetenv("HOME");
    QString oldWorking = QDir::currentPath();

    explicit OwnHome(std::initializer_list<const char*> folders)
    {
        std::filesystem::create_directories(dir / "home");
        for (const char* folder : folders)
            std::filesystem::create_directories(dir / "home" / folder);
        std::filesystem::create_directories(dir / "working");
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        QDir::setCurrent(QString::fromStdString((dir / "working").string()));
        QSettings().clear();
    }
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time it is deleted.
    ~OwnHome()
    {
        qputenv("HOME", oldHome);
        QDir::setCurrent(oldWorking);
        QSettings().clear();
    }
    // An empty name leaves a slash at the end of the path; cleanPath removes it, so the result can
    // equal a dialog's absolute path.
    QString folder(const char* name) const { return QDir::cleanPath(QString::fromStdString((dir / "home" / name).string())); }
};

// Opens a panel with `open`; while it shows, records its folder and lets `answer` close it.
QString folderShown(const std::function<void()>& open, const std::function<void(QFileDialog&)>& answer)
{
    QString shown;
    // The panel runs its own event loop inside `open`, so the timer has to be queued first and
    // fires while the dialog is up. If no file dialog is showing, the result stays empty.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = dialog->directory().absolutePath();
        answer(*dialog);
    });
    open();
    return shown;
}

void cancel(QFileDialog& dialog) { dialog.reject(); }

}

TEST(ImportPanels, OpenInTheMusicFolderThenWhereTheLastOneWasConfirmed)
{
    OwnHome home({"Music", "Elsewhere/Albums"});
    EXPECT_EQ(folderShown([] { ImportCommands::chooseFolders(nullptr); }, cancel), home.folder("Music"));
    EXPECT_EQ(folderShown([] { ImportCommands::choosePlaylists(nullptr); }, cancel), home.folder("Music"));

    const QString elsewhere = home.folder("Elsewhere");
    const auto confirm = [&](QFileDialog& dialog) {
        dialog.setDirectory(elsewhere);
        dialog.selectFile(elsewhere + QStringLiteral("/Albums"));
        // QFileDialog makes accept protected, so it is called through the base class, where it is
        // public.
        static_cast<QDialog&>(dialog).accept();
    };
    QList<QUrl> chosen;
    folderShown([&] { chosen = ImportCommands::chooseFolders(nullptr); }, confirm);
    EXPECT_EQ(chosen, QList<QUrl>{QUrl::fromLocalFile(elsewhere + QStringLiteral("/Albums"))});
    // The folder remembered is the one that holds the chosen folder, not "Albums" itself, and the
    // playlist panel takes it over from the folder panel.
    EXPECT_EQ(folderShown([] { ImportCommands::choosePlaylists(nullptr); }, cancel), elsewhere);

    // A remembered folder that has gone gives way to the Music folder again.
    std::filesystem::remove_all(elsewhere.toStdString());
    EXPECT_EQ(folderShown([] { ImportCommands::chooseMusicLibrary(nullptr); }, cancel), home.folder("Music"));
}

TEST(ImportPanels, WithoutAMusicFolderTheyOpenAtHome)
{
    OwnHome home({});
    EXPECT_EQ(folderShown([] { ImportCommands::chooseFolders(nullptr); }, cancel), home.folder(""));
}

TEST(LibraryExportPanel, OpensInTheDocumentsFolder)
{
    OwnHome home({"Documents", "Music"});
    test::ModelFixture f;
    // The home has a Music folder too, so this tells the export panel's starting place from that
    // of the import panels. Cancelling means nothing is exported.
    EXPECT_EQ(folderShown([&] { LibraryExportPanel::run(f.model->libraryController(), nullptr); }, cancel), home.folder("Documents"));
}
