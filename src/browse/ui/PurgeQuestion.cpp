/*
 * Builds the warning, opens it without blocking and returns it at once; the purge, if chosen, runs
 * later from the box's finished signal.
 */
#include "browse/ui/PurgeQuestion.h"

#include "app/LibraryModel.h"
#include "browse/PurgeConfirmation.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace folvia {

QMessageBox* askToPurge(LibraryModel* model, std::vector<DeletedTrack> songs, QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Folvia"), PurgeConfirmation::title(songs),
                                QMessageBox::NoButton, parent);
    box->setInformativeText(PurgeConfirmation::message(songs.size()));
    auto* purge = box->addButton(PurgeConfirmation::actionTitle(), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Return right away deletes nothing.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The model is the context object, so destroying it drops the handler. The songs move into the
    // closure here, which is why the title and count are taken from them earlier.
    QObject::connect(box, &QMessageBox::finished, model, [box, purge, model, songs = std::move(songs)] {
        if (box->clickedButton() == purge)
            model->purge(songs);
    });
    box->open();
    return box;
}

}
