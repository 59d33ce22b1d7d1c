#include "browse/ui/PurgeConfirmationDialog.h"

#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "browse/PurgeConfirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace folvia {

QMessageBox* purgeConfirmation(LibraryModel* model, std::vector<DeletedTrack> songs, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folvia"), PurgeConfirmation::title(songs),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("purgeConfirmation"));
    box->setInformativeText(PurgeConfirmation::message(songs.size()));
    QPushButton* purge = box->addButton(PurgeConfirmation::actionTitle(), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, model, [box, purge, model, songs = std::move(songs)] {
        if (box->clickedButton() == purge)
            model->libraryController().purge(songs);
    });
    box->open();
    return box;
}

}
