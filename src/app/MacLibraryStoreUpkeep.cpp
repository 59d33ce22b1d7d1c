/*
 * Keeps stored track rows up to date: the file behind a song, its artwork flag and the spelling of
 * its names. Each method takes the store's lock before it touches the database, and the spelling
 * pass also runs in one transaction.
 */
#include "audiofiles/AudioInfo.h"
#include "store/LibraryText.h"
#include "store/MacLibraryStore.h"

namespace folvia {

void MacLibraryStore::setFile(int64_t trackID, const std::string& storePath, const AudioInfo& info, double duration)
{
    auto guard = lock();
    // The duration is bound twice, once for the test and once as the value; zero or less keeps the
    // stored one.
    db.run("UPDATE tracks SET store_path=?, format=?, bitrate=?, sample_rate=?, "
           "duration = CASE WHEN ? > 0 THEN ? ELSE duration END WHERE id=?",
           {storePath, info.format, info.bitrate, info.sampleRate, duration, duration, trackID});
}

void MacLibraryStore::recheckBareSongs()
{
    auto guard = lock();
    db.execute("UPDATE tracks SET has_art=NULL WHERE has_art=0");
}

int MacLibraryStore::composeNames()
{
    auto guard = lock();
    struct Names {
        int64_t id;
        std::vector<std::string> texts;
    };
    return db.transaction([&] {
        const auto rows = db.query(
            "SELECT id, title, artist, album_artist, album, genre, group_artist FROM tracks", {}, [](const SQLiteDatabase::Row& row) {
                Names names{row.int64(0), {}};
                for (int column = 1; column <= 6; ++column)
                    names.texts.push_back(row.text(column));
                return names;
            });
        int changed = 0;
        // A row is written only if at least one text changed, and then with all six, so two
        // changed names in a song count once.
        for (const Names& names : rows) {
            SQLiteDatabase::Values values;
            bool differs = false;
            for (const std::string& text : names.texts) {
                std::string composed = LibraryText::composed(text);
                differs = differs || composed != text;
                values.emplace_back(std::move(composed));
            }
            if (!differs)
                continue;
            // The id goes last, matching the final placeholder after the six texts in column
            // order.
            values.emplace_back(names.id);
            db.run("UPDATE tracks SET title=?, artist=?, album_artist=?, album=?, genre=?, group_artist=? WHERE id=?", values);
            ++changed;
        }
        return changed;
    });
}

}
