/*
 * Writes a phone's report as JSON text and reads it back. Writing builds an outline object with an
 * empty song list and then splices each song's text into it. Reading goes the other way through
 * small readers, which throw Malformed at the first wrong member, so a report is taken whole or
 * not at all. fromObject lets that exception out, while fromJSON logs it and returns nothing.
 */
#include "store/PhoneReport.h"
#include "platform/Log.h"
#include "store/JsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace folvia {

namespace {

// Dates on the link count from 2001-01-01 00:00 UTC.
constexpr double referenceDate = 978307200;

QString qstring(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

using namespace json;

// A link date, seconds since 2001, that the time point holds (it spans 1678 to 2262).
Date readDate(const QJsonValue& v)
{
    // Written as a negated "less than" so that NaN, which fails every comparison, would be refused
    // too. The bound of 9e9 seconds from 1970 reaches about the year 2255, inside the range of the
    // time point.
    const double seconds = readReal(v) + referenceDate;
    if (!(std::abs(seconds) < 9e9))
        throw Malformed{};
    return dateFromSeconds(seconds);
}

// A missing required member makes the whole report malformed, not just this song. Only audioID and
// ext may be left out, and they then stay empty optionals, as toJSON expects when it decides
// whether to write them.
PhoneReport::Song readSong(const QJsonObject& o)
{
    PhoneReport::Song s;
    if (auto v = optional(o, "audioID"))
        s.audioID = readText(*v);
    s.md5 = readText(required(o, "md5"));
    s.size = readInteger(required(o, "size"));
    s.title = readText(required(o, "title"));
    s.artist = readText(required(o, "artist"));
    s.album = readText(required(o, "album"));
    s.duration = readReal(required(o, "duration"));
    s.source = readText(required(o, "source"));
    if (auto v = optional(o, "ext"))
        s.ext = readText(*v);
    return s;
}

LinkFavorite readFavorite(const QJsonObject& o)
{
    return LinkFavorite{readText(required(o, "audioID")), readBool(required(o, "favorite")),
                        readReal(required(o, "changed"))};
}

}

std::string PhoneReport::toJSON() const
{
    QJsonObject o;
    o["modelIdentifier"] = qstring(modelIdentifier);
    o["systemVersion"] = qstring(systemVersion);
    o["appVersion"] = qstring(appVersion);
    // The casts to qint64 choose among QJsonValue's constructors: where int64_t is a plain long,
    // the bare value would be ambiguous between int, qint64 and double.
    o["capacityBytes"] = qint64(capacityBytes);
    o["freeBytes"] = qint64(freeBytes);
    QJsonObject bytes;
    for (const auto& [category, count] : folviaBytes)
        bytes[qstring(category)] = qint64(count);
    o["folviaBytes"] = bytes;
    // A placeholder that the song texts are spliced into below; it must stay an empty array.
    o["songs"] = QJsonArray();
    o["audioIDsPending"] = qint64(audioIDsPending);
    if (nowPlaying)
        o["nowPlaying"] = QJsonObject{{"title", qstring(nowPlaying->title)},
                                      {"artist", qstring(nowPlaying->artist)},
                                      {"isPlaying", nowPlaying->isPlaying}};
    // The inverse of readDate: a date 60 seconds into 2001 is written as 60. The `changed` times
    // of the favorites are written as they are, counted from 1970.
    o["date"] = secondsSince1970(date) - referenceDate;
    // No list and an empty list are different reports: the first leaves the key out, the second
    // writes [], and fromObject keeps them apart.
    if (favorites) {
        QJsonArray list;
        for (const auto& f : *favorites)
            list.append(QJsonObject{{"audioID", qstring(f.audioID)}, {"favorite", f.favorite}, {"changed", f.changed}});
        o["favorites"] = list;
    }
    // The compact form is needed here: the marker searched for below has no white space, which the
    // indented form would put in.
    const QByteArray outline = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // The songs are written one at a time into the outline's empty list, so a report of many
    // songs is never held as a JSON tree, only as its text. Inside strings every quote is
    // escaped, so the only `"songs":[]` is the member's own.
    const QByteArray empty = R"("songs":[])";
    // The offset just past the opening bracket, so that the closing one belongs to the tail
    // appended after the songs.
    const qsizetype at = outline.indexOf(empty) + qsizetype(std::strlen(R"("songs":[)"));
    std::string text;
    // A rough reservation of 192 bytes a song, about 1.9 MB for 10,000 songs; longer songs just
    // make the string grow.
    text.reserve(size_t(outline.size()) + songs.size() * 192);
    text.append(outline.constData(), size_t(at));
    for (size_t i = 0; i < songs.size(); ++i) {
        const Song& s = songs[i];
        QJsonObject so;
        if (s.audioID)
            so["audioID"] = qstring(*s.audioID);
        so["md5"] = qstring(s.md5);
        so["size"] = qint64(s.size);
        so["title"] = qstring(s.title);
        so["artist"] = qstring(s.artist);
        so["album"] = qstring(s.album);
        so["duration"] = s.duration;
        so["source"] = qstring(s.source);
        if (s.ext)
            so["ext"] = qstring(*s.ext);
        // A comma goes before each song but the first, so a list of none or one has no stray
        // comma.
        if (i)
            text += ',';
        const QByteArray song = QJsonDocument(so).toJson(QJsonDocument::Compact);
        text.append(song.constData(), size_t(song.size()));
    }
    // The rest of the outline, from the closing bracket of the song list on.
    text.append(outline.constData() + at, size_t(outline.size() - at));
    return text;
}

PhoneReport PhoneReport::fromObject(const QJsonObject& o)
{
    PhoneReport r;
    r.modelIdentifier = readText(required(o, "modelIdentifier"));
    r.systemVersion = readText(required(o, "systemVersion"));
    r.appVersion = readText(required(o, "appVersion"));
    r.capacityBytes = readInteger(required(o, "capacityBytes"));
    r.freeBytes = readInteger(required(o, "freeBytes"));
    QJsonObject bytes = readObject(required(o, "folviaBytes"));
    for (auto it = bytes.begin(); it != bytes.end(); ++it)
        r.folviaBytes[it.key().toUtf8().toStdString()] = readInteger(it.value());
    const QJsonArray songs = readArray(required(o, "songs"));
    // Checked before the reserve and before a song is read, so an oversized list costs no further
    // memory. Exactly maxSongs songs still pass.
    if (songs.size() > maxSongs)
        throw Malformed{};
    r.songs.reserve(size_t(songs.size()));
    for (const auto& s : songs)
        r.songs.push_back(readSong(readObject(s)));
    r.audioIDsPending = readInteger(required(o, "audioIDsPending"));
    // The member itself may be absent, but once it is there all three of its own members are
    // required.
    if (auto v = optional(o, "nowPlaying")) {
        QJsonObject np = readObject(*v);
        r.nowPlaying = NowPlaying{readText(required(np, "title")), readText(required(np, "artist")),
                                  readBool(required(np, "isPlaying"))};
    }
    r.date = readDate(required(o, "date"));
    if (auto v = optional(o, "favorites")) {
        std::vector<LinkFavorite> list;
        for (const auto& f : readArray(*v))
            list.push_back(readFavorite(readObject(f)));
        // Assigned even when the list is empty, so that a phone with no marks differs from one
        // that sent no list.
        r.favorites = std::move(list);
    }
    return r;
}

std::optional<PhoneReport> PhoneReport::fromJSON(const std::string& json)
{
    QJsonParseError error{};
    auto document = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size())), &error);
    // Text that is no JSON, or whose top level is not an object, gives nothing without a log line;
    // only an object with wrong members is logged.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return fromObject(document.object());
    } catch (const Malformed&) {
        logFailure(lcStore(), "A phone's report isn't well formed; it is left out");
        return std::nullopt;
    }
}

}
