/*
 * Words the question that precedes permanent deletion, choosing singular or plural by the number
 * of songs.
 */
#include "browse/PurgeConfirmation.h"

#include <QLocale>

namespace folvia {

QString PurgeConfirmation::title(const std::vector<DeletedTrack>& songs)
{
    // front() is read only behind this test; an empty list falls through and reads "Delete 0 songs
    // permanently?".
    if (songs.size() == 1)
        return QStringLiteral("Delete \u201C") + QString::fromStdString(songs.front().track.title)
               + QStringLiteral("\u201D permanently?");
    return QStringLiteral("Delete ") + QLocale().toString(qulonglong(songs.size())) + QStringLiteral(" songs permanently?");
}

QString PurgeConfirmation::message(size_t count)
{
    // A count of 1 gives "Folvia's copy goes"; 0 or 3 gives "Folvia's copies go".
    const bool one = count == 1;
    // "The files" stays plural either way: a song may have come from several.
    return QStringLiteral("Folvia's cop") + (one ? QStringLiteral("y goes") : QStringLiteral("ies go"))
           + QStringLiteral(" to the Trash, and later imports still leave ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" out. The files ") + (one ? QStringLiteral("it was") : QStringLiteral("they were"))
           + QStringLiteral(" imported from aren't touched; drop one onto Folvia to bring it back.");
}

}
