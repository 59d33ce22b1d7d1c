#pragma once

#include "link/LinkServer.h"

#include <QDateTime>
#include <QString>

namespace folvia::PhoneTexts {

// The card's texts for one phone.
QString shownName(const LinkServer::Phone& phone);
// "Connected", "Not connected yet" or "Seen " and how long ago.
QString status(const LinkServer::Phone& phone, const QDateTime& now = QDateTime::currentDateTime());
// Model · capacity · "iOS …" · "Folvia …" · "paired …".
QString details(const LinkServer::Phone& phone);
// "12 songs · 3 not on this computer · still identifying 2".
QString songsLine(const LinkServer::Phone& phone, const PhoneReport& report);
// "Probably an old pairing: …".
QString oldPairing(const LinkServer::Phone& phone);
// The pairing prompt's title and message.
QString promptTitle(const LinkServer::PairPrompt& prompt);
QString promptMessage(const LinkServer::PairPrompt& prompt);
// The storage bar's spoken label.
QString storageLabel(const PhoneReport& report);

}
