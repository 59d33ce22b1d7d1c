/*
 * Opens a warning box about deleting songs for good and returns at once; the answer arrives later
 * through the box's `finished` signal.
 */
#include "browse/ui/PurgeConfirmationDialog.h"

#include "app/library/LibraryController.h"
#include "browse/PurgeConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace folvia {

QMessageBox* purgeConfirmation(const BrowseViewUses& uses, std::vector<DeletedTrack> songs, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folvia"), PurgeConfirmation::title(songs),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("purgeConfirmation"));
    box->setInformativeText(PurgeConfirmation::message(songs.size()));
    QPushButton* purge = box->addButton(PurgeConfirmation::actionTitle(), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Return and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The songs are moved into the handler, which needs them after this function has returned.
    // With the library controller as context, the handler is disconnected if that object is
    // destroyed first.
    QObject::connect(box, &QMessageBox::finished, &uses.library, [box, purge, uses, songs = std::move(songs)] {
        if (box->clickedButton() == purge)
            uses.library.purge(songs);
    });
    box->open();
    return box;
}

}
