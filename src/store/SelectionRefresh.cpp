/*
 * Turns a selection of song ids into a comparable key and reads the matching records from the
 * store, turning a failed read into an empty optional.
 */
#include "store/SelectionRefresh.h"

#include "platform/Log.h"
#include "store/LibraryStore.h"

#include <QStringList>

#include <exception>

namespace folvia::SelectionRefresh {

// The set iterates in ascending order, so the order of selecting doesn't change the key; no
// selection at version 41 gives "[]|41".
QString key(const std::set<int64_t>& ids, int64_t libraryVersion)
{
    QStringList numbers;
    for (int64_t id : ids)
        numbers << QString::number(id);
    return QLatin1Char('[') + numbers.join(QStringLiteral(", ")) + QStringLiteral("]|") + QString::number(libraryVersion);
}

std::optional<std::vector<Track>> read(LibraryStore& store, const std::vector<int64_t>& ids)
{
    try {
        return store.tracks(ids);
    } catch (const std::exception&) {
        logFailure(lcBrowse(), "Couldn't read the selected songs again");
        return std::nullopt;
    }
}

std::vector<int64_t> ids(const std::vector<Track>& tracks)
{
    std::vector<int64_t> result;
    result.reserve(tracks.size());
    for (const auto& track : tracks)
        result.push_back(track.id);
    return result;
}

}
