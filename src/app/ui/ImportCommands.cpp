/*
 * Builds the file dialogs of the import commands. chooseFolders and choosePlaylists each set what
 * can be picked, then hand the dialog to run, which adds the button text and the message, waits
 * for the user and returns the chosen URLs.
 */
#include "app/ui/ImportCommands.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>

namespace folvia::ImportCommands {

namespace {

QList<QUrl> run(QFileDialog& dialog, const QString& message)
{
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    // The message sits above the file list, as an open panel's message does.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (auto* layout = dialog.layout()) {
        auto* text = new QLabel(message, &dialog);
        text->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(layout))
            grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

}

QList<QUrl> chooseFolders(QWidget* parent)
{
    QFileDialog dialog(parent);
    // Set here, although run sets it too, because the search for views below needs it: the list
    // views exist as child widgets only in Qt's own dialog, not in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The widget dialog picks several folders through its list's extended selection.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return run(dialog, QStringLiteral("Folvia copies the music in these folders into its own store. The originals aren't changed."));
}

QList<QUrl> choosePlaylists(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Playlists (*.m3u *.m3u8 *.txt)"));
    return run(dialog, QStringLiteral("Each playlist comes in as a new one. Songs it names that aren't in Folvia yet are imported with it."));
}

}
