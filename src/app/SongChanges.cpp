/*
 * Stores the progress text and notifies on any exact difference, even between canonically
 * equivalent spellings.
 */
#include "app/SongChanges.h"

namespace folvia {

SongChanges::SongChanges(QObject* parent) : QObject(parent) {}

void SongChanges::setCleanupWork(std::optional<QString> value)
{
    if (value == cleanupWork_)
        return;
    cleanupWork_ = std::move(value);
    emit cleanupWorkChanged();
}

}
