/*
 * Asks the user for files and folders through modal file dialogs and hands the answers to the
 * import and library controllers. For an import, run picks the panel for the command, the panel
 * goes through runOpen for its start folder and its result, and paths turns the chosen URLs into
 * file paths. A cancelled panel comes back as an empty result, which run takes as a reason to
 * start nothing. The open panels share one remembered folder in the settings; the export panel
 * neither reads nor changes it.
 */
#include "app/ui/Panels.h"

#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"
#include "import/MusicAppLibrary.h"
#include "widgets/FilePanel.h"

#include <QAbstractItemView>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>

namespace folvia {

namespace {

void prepare(QFileDialog& dialog, const QString& message) { preparePanel(dialog, message); }

// Shared by the three open panels: the folder confirmed in one is where the next one starts,
// whichever it is.
const char* const openFolderKey = "importPanelFolder";

// `location` when it names a folder that exists, else the home folder.
QString existingOrHome(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    // The empty check has to come first: QDir takes an empty path as the working folder, which
    // would pass as existing.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

// Shared last step of the open panels; the caller sets title, file mode and filter beforehand. The
// folder is stored only after the user confirms, so cancelling leaves the remembered one as it
// was. What is stored is the folder the dialog was showing, not the selection itself.
QList<QUrl> runOpen(QFileDialog& dialog)
{
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    dialog.setDirectory(ImportCommands::startFolder());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QSettings().setValue(QLatin1String(openFolderKey), dialog.directory().absolutePath());
    return dialog.selectedUrls();
}

}

QList<QUrl> ImportCommands::chooseFolders(QWidget* parent)
{
    QFileDialog dialog(parent);
    prepare(dialog, QStringLiteral("Folvia copies the music in these folders into its own store. The originals aren't changed."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The widget panel picks several folders through its lists' extended selection.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return runOpen(dialog);
}

QList<QUrl> ImportCommands::choosePlaylists(QWidget* parent)
{
    QFileDialog dialog(parent);
    prepare(dialog, QStringLiteral("Each playlist comes in as a new one. Songs it names that aren't in Folvia yet are imported with it."));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Playlists (*.m3u *.m3u8 *.txt)"));
    return runOpen(dialog);
}

std::optional<std::filesystem::path> ImportCommands::chooseMusicLibrary(QWidget* parent)
{
    QFileDialog dialog(parent);
    prepare(dialog, QStringLiteral("Choose the library file the Music app exported (File \u25B8 Library \u25B8 Export Library\u2026)."));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Music library (*.xml)"));
    // The file mode allows one file, so the front entry is the whole choice; an empty list means
    // the panel was cancelled.
    const auto chosen = runOpen(dialog);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.front().toLocalFile().toStdString();
}

QString ImportCommands::startFolder()
{
    const QString last = QSettings().value(QLatin1String(openFolderKey)).toString();
    // A remembered folder can vanish between runs. If /media/disk/Songs was stored and the disk is
    // no longer mounted, the panel starts in the Music folder instead; the stored value stays and
    // counts again once the folder is back.
    if (!last.isEmpty() && QDir(last).exists())
        return last;
    return existingOrHome(QStandardPaths::MusicLocation);
}

std::vector<std::filesystem::path> ImportCommands::paths(const QList<QUrl>& urls)
{
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        // URLs that aren't local files are dropped, so the result can be shorter than the input,
        // or empty even though something was chosen.
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

void ImportCommands::run(Command command, ImportController& imports, const LibraryController& library, QWidget* parent)
{
    switch (command) {
    case Command::importMusicLibrary: {
        std::error_code error;
        auto file = MusicAppLibrary::defaultLocation();
        // With the error code a failed check doesn't throw but counts as not found, and the user
        // is asked for the file instead.
        if (!std::filesystem::exists(file, error)) {
            auto chosen = chooseMusicLibrary(parent);
            if (!chosen)
                return;
            file = *chosen;
        }
        imports.importMusicApp(file);
        return;
    }
    case Command::addFolder:
        // The emptiness test covers both a cancelled panel and a choice without local files; the
        // import isn't started in either case.
        if (const auto folders = paths(chooseFolders(parent)); !folders.empty())
            imports.importFolders(folders);
        return;
    case Command::importICloudFolder:
        imports.importICloudFolder();
        return;
    case Command::importPlaylist:
        if (const auto files = paths(choosePlaylists(parent)); !files.empty())
            imports.importDropped(files);
        return;
    case Command::rescanFolders:
        // Without a store the command does nothing and asks nothing.
        if (library.hasStore())
            imports.rescanFolders();
        return;
    default:
        return;
    }
}

QString LibraryExportPanel::proposedName()
{
    // The date is the UTC one and can differ from the local date: at 00:30 on 2 March, one hour
    // ahead of UTC, the name ends in 03-01.csv.
    return QStringLiteral("Folvia Library ") + QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate) + QStringLiteral(".csv");
}

QString LibraryExportPanel::message(const std::filesystem::path& musicFolder, const QString& home)
{
    QString folder = QString::fromStdString(musicFolder.string());
    // cleanPath drops a trailing slash, which would otherwise break both comparisons below. The
    // prefix test adds its own slash so that only whole folder names match: with the home folder
    // /home/me, /home/me/Music becomes ~/Music, while /home/me2/Music stays as it is.
    const QString homeFolder = QDir::cleanPath(home);
    if (folder == homeFolder)
        folder = QStringLiteral("~");
    else if (folder.startsWith(homeFolder + QLatin1Char('/')))
        folder = QStringLiteral("~") + folder.mid(homeFolder.size());
    return QStringLiteral("Every song with all its details, and where its file is in ") + folder
           + QStringLiteral(". LibreOffice Calc, Excel, Numbers and other music apps can read it.");
}

void LibraryExportPanel::run(LibraryController& library, QWidget* parent)
{
    QFileDialog dialog(parent);
    prepare(dialog, message(library.music().root, QDir::homePath()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Comma-separated text (*.csv)"));
    // Added when the typed name has no suffix: "songs" is saved as songs.csv.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(existingOrHome(QStandardPaths::DocumentsLocation));
    dialog.selectFile(proposedName());
    // The list is checked as well as the result, because first() below needs at least one entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    library.exportLibraryCSV(dialog.selectedFiles().first().toStdString());
}

}
