/*
 * Shows a message box while the phone link holds a pairing prompt and sends the user's choice back
 * to the link. The link may not exist yet at construction, so follow() waits for it and then lets
 * update() run on each prompt change. update() drops the old box before it opens one for the
 * current prompt.
 */
#include "link/ui/PairPrompt.h"
#include "app/phones/PhonesController.h"
#include "link/LinkServer.h"
#include "link/ui/PhoneTexts.h"

#include <QMessageBox>
#include <QPushButton>

namespace folvia {

PairPrompt::PairPrompt(PhonesController& phones, QWidget* window) : QObject(window), phones_(phones), window_(window)
{
    connect(&phones_, &PhonesController::linkChanged, this, &PairPrompt::follow);
    follow();
}

void PairPrompt::follow()
{
    if (link_ || !phones_.link())
        return;
    link_ = phones_.link();
    connect(link_, &LinkServer::promptChanged, this, &PairPrompt::update);
    update();
}

void PairPrompt::update()
{
    if (alert_) {
        // The link withdrew the prompt (or replaced it): this alert answers nothing more.
        QMessageBox* old = alert_;
        // Cleared first, so a late finished signal from the old box fails the alert_ check and
        // can't answer the prompt that replaced it.
        alert_ = nullptr;
        old->disconnect(this);
        old->deleteLater();
    }
    if (!link_ || !link_->prompt())
        return;
    const LinkServer::PairPrompt prompt = *link_->prompt();
    auto* box = new QMessageBox(window_);
    box->setWindowModality(Qt::WindowModal);
    box->setText(PhoneTexts::promptTitle(prompt));
    box->setInformativeText(PhoneTexts::promptMessage(prompt));
    QPushButton* pair = box->addButton(QStringLiteral("Pair"), QMessageBox::AcceptRole);
    QPushButton* dont = box->addButton(QStringLiteral("Don't Pair"), QMessageBox::RejectRole);
    box->setDefaultButton(pair);
    box->setEscapeButton(dont);
    connect(box, &QMessageBox::finished, this, [this, box, pair] {
        if (alert_ != box)
            return;
        // Cleared before answer(), so an update() that the answer sets off finds no box to
        // withdraw.
        alert_ = nullptr;
        const bool accept = box->clickedButton() == pair;
        box->deleteLater();
        // A dismissal without a button counts as "Don't Pair".
        if (link_ && link_->prompt())
            link_->answer(accept);
    });
    alert_ = box;
    box->open();
}

}
