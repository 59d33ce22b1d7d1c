/*
 * Stores the notice texts through the change filter, which drops a value equal to the stored one,
 * and raises each version counter before its signal, so a directly connected slot reads the new
 * number.
 */
#include "app/NoticeBoard.h"

#include "app/Observed.h"

namespace folvia {

NoticeBoard::NoticeBoard(QObject* parent) : QObject(parent) {}

void NoticeBoard::setLastImportSummary(std::optional<QString> value) { FOLVIA_ASSIGN(lastImportSummary_, value, lastImportSummaryChanged); }
void NoticeBoard::setAlert(std::optional<QString> value) { FOLVIA_ASSIGN(alert_, value, alertChanged); }

void NoticeBoard::bumpLibraryVersion()
{
    ++libraryVersion_;
    emit libraryVersionChanged();
}

void NoticeBoard::bumpPlaysVersion()
{
    ++playsVersion_;
    emit playsVersionChanged();
}

void NoticeBoard::bumpHistoryVersion()
{
    ++historyVersion_;
    emit historyVersionChanged();
}

}
