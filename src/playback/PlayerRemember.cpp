/*
 * Keeps the queue and the place in it across runs, in two JSON files. rememberPlayback compares
 * the state with what it last tried to write and rewrites only the file that differs, so progress
 * within a song does not rewrite the long id lists. restoreRemembered validates both files before
 * it changes anything, asks `tracks` for the songs by id, and fills the player in the callback.
 */
#include "playback/Player.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

namespace folvia {

namespace {

const char* const kQueueFile = "Remembered Queue.json";
const char* const kPlaceFile = "Remembered Place.json";

const char* repeatText(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::all:
        return "all";
    case RepeatMode::one:
        return "one";
    case RepeatMode::off:
        break;
    }
    return "off";
}

// Gives the shortest text that reads back as the same double, with a point as decimal sign in any
// locale, as JSON needs.
std::string number(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Lets Qt do the escaping by writing a one-element array, then cuts off the two brackets. Compact
// output matters, since indented output would leave whitespace around the string.
std::string jsonString(const std::string& text)
{
    QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

std::optional<QByteArray> readWhole(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// JSON numbers arrive as doubles, which hold whole numbers exactly up to about 9.007e15. The limit
// below that keeps the cast to int64_t exact. Negative numbers pass.
bool isWholeNumber(const QJsonValue& v)
{
    return v.isDouble() && std::floor(v.toDouble()) == v.toDouble() && std::abs(v.toDouble()) < 9.0e15;
}

}

// Without a folder or a current song nothing is written, so the files keep the last remembered
// state.
void Player::rememberPlayback()
{
    std::optional<Track> current = currentTrack();
    if (!rememberIn || !current)
        return;
    std::array<std::vector<int64_t>, 2> ids;
    // List 0 is the playing order and list 1 the unshuffled order; restoreRemembered relies on
    // this.
    for (const auto& t : queue_)
        ids[0].push_back(t.id);
    for (const auto& t : unshuffledQueue_)
        ids[1].push_back(t.id);
    if (!rememberedIDs_ || *rememberedIDs_ != ids) {
        // A queue of 3, 1, 2 that was shuffled from 1, 2, 3 becomes [[3,1,2],[1,2,3]].
        std::string json = "[";
        for (size_t list = 0; list < 2; ++list) {
            json += list ? ",[" : "[";
            for (size_t i = 0; i < ids[list].size(); ++i)
                json += (i ? "," : "") + std::to_string(ids[list][i]);
            json += "]";
        }
        json += "]";
        rememberedIDs_ = ids;
        try {
            platform::writeFileAtomically(*rememberIn / kQueueFile, json);
        } catch (const platform::FileError&) {
            logFailure(lcPlayback(), "Couldn't remember the queue; the file keeps the one before");
            // Not retried until the queue changes again; the old file stays whole.
        }
    }
    // Seconds are rounded to tenths, 12.34 to 12.3, so calls within the same tenth compare equal
    // and write nothing.
    Place place{currentIndex_, current->audioID, std::round(currentTime_ * 10) / 10, shuffleEnabled_,
                repeatText(repeatMode_)};
    if (!rememberedPlace_ || *rememberedPlace_ != place) {
        std::string json = "{\"index\":" + std::to_string(place.index) + ",\"audioID\":" + jsonString(place.audioID) + ",\"seconds\":" + number(place.seconds) + ",\"shuffle\":" + (place.shuffle ? "true" : "false") + ",\"repeatMode\":" + jsonString(place.repeatMode) + "}";
        // Set before the write, so a failed write is not repeated until the place changes.
        rememberedPlace_ = place;
        try {
            platform::writeFileAtomically(*rememberIn / kPlaceFile, json);
        } catch (const platform::FileError&) {
            logFailure(lcPlayback(), "Couldn't remember the place in the queue; the file keeps the one before");
        }
    }
}

// Restores only into an empty queue. A missing or malformed file ends the attempt with the player
// untouched.
void Player::restoreRemembered(const TrackLookup& tracks)
{
    if (!queue_.empty() || !rememberIn)
        return;
    std::optional<QByteArray> queueData = readWhole(*rememberIn / kQueueFile);
    std::optional<QByteArray> placeData = readWhole(*rememberIn / kPlaceFile);
    if (!queueData || !placeData)
        return;

    QJsonParseError error{};
    QJsonDocument queueDoc = QJsonDocument::fromJson(*queueData, &error);
    if (error.error != QJsonParseError::NoError || !queueDoc.isArray() || queueDoc.array().size() != 2)
        return;
    std::array<std::vector<int64_t>, 2> ids;
    for (int list = 0; list < 2; ++list) {
        QJsonValue entry = queueDoc.array().at(list);
        if (!entry.isArray())
            return;
        // One bad id rejects the whole file, because dropping it here would shift the songs that
        // the saved index counts.
        for (const QJsonValue& id : entry.toArray()) {
            if (!isWholeNumber(id))
                return;
            ids[size_t(list)].push_back(int64_t(id.toDouble()));
        }
    }
    QJsonDocument placeDoc = QJsonDocument::fromJson(*placeData, &error);
    if (error.error != QJsonParseError::NoError || !placeDoc.isObject())
        return;
    QJsonObject object = placeDoc.object();
    QJsonValue index = object.value("index"), audioID = object.value("audioID"), seconds = object.value("seconds"),
               shuffle = object.value("shuffle"), repeat = object.value("repeatMode");
    if (!isWholeNumber(index) || !audioID.isString() || !seconds.isDouble() || !shuffle.isBool() || !repeat.isString())
        return;
    Place place{int(index.toDouble()), audioID.toString().toStdString(), seconds.toDouble(), shuffle.toBool(),
                repeat.toString().toStdString()};
    // This also turns away an empty queue, where no index is valid, and makes the access below
    // valid.
    if (place.index < 0 || place.index >= int(ids[0].size()))
        return;
    int64_t currentID = ids[0][size_t(place.index)];

    // The two lists usually share their songs, so the set asks for each id once.
    std::set<int64_t> distinct(ids[0].begin(), ids[0].end());
    distinct.insert(ids[1].begin(), ids[1].end());
    // The lookup may answer after the player is gone; QPointer is null by then.
    QPointer<Player> self(this);
    tracks(std::vector<int64_t>(distinct.begin(), distinct.end()),
           [self, ids, place, currentID](std::vector<Track> found) {
               if (!self)
                   return;
               std::unordered_map<int64_t, Track> byID;
               for (auto& t : found)
                   byID.try_emplace(t.id, std::move(t));
               auto current = byID.find(currentID);
               // The current song must be found with the same audio, or the saved seconds would
               // apply to something else. The queue is checked again because it may have been
               // filled while the lookup ran.
               if (current == byID.end() || current->second.audioID != place.audioID || !self->queue_.empty())
                   return;
               std::array<std::vector<Track>, 2> lists;
               // Songs no longer found drop out; the others keep their order.
               for (size_t list = 0; list < 2; ++list)
                   for (int64_t id : ids[list])
                       if (auto it = byID.find(id); it != byID.end())
                           lists[list].push_back(it->second);
               if (lists[1].empty())
                   lists[1] = lists[0];
               // The saved index can be too high once songs have dropped out. With ids 5, 6, 7,
               // index 2 and song 6 gone, song 7 is now at 1. The search succeeds because the
               // current song was found above.
               int position = int(std::find_if(lists[0].begin(), lists[0].end(),
                                               [&](const Track& t) { return t.id == currentID; })
                                  - lists[0].begin());
               Player& p = *self;
               p.setQueue(lists[0]);
               p.unshuffledQueue_ = lists[1];
               p.setCurrentIndex(position);
               p.setShuffleEnabled(place.shuffle);
               p.setRepeatMode(place.repeatMode == "all"   ? RepeatMode::all
                               : place.repeatMode == "one" ? RepeatMode::one
                                                           : RepeatMode::off);
               double duration = current->second.duration;
               p.setDuration(duration);
               // A place within the last second, or past the end, starts the song over: of 200
               // seconds, 150 is kept and 199.5 becomes 0.
               p.setCurrentTime(place.seconds >= 0 && place.seconds < duration - 1 ? place.seconds : 0);
               std::array<std::vector<int64_t>, 2> restored;
               for (size_t list = 0; list < 2; ++list)
                   for (const auto& t : list == 0 ? p.queue_ : p.unshuffledQueue_)
                       restored[list].push_back(t.id);
               // Counts the restored ids as already written, so the next rememberPlayback leaves
               // the queue file alone until the queue changes.
               p.rememberedIDs_ = restored;
               p.updateNowPlayingInfo(current->second);
           });
}

}
