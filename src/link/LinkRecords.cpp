/*
 * Turns the link's records into JSON objects and back, and derives a display name and a byte total
 * from what a phone reports. Writers build an object key by key, and the matching reader takes the
 * same keys, so the two must change together. An optional field that is empty leaves its key out,
 * which the reader turns back into an empty optional. A bad value throws Malformed out of the
 * whole call, so a caller gets a complete record or none.
 */
#include "link/LinkRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace folvia {

namespace {

// Dates on the link count from 2001-01-01 00:00 UTC.
constexpr double referenceDate = 978307200;

// Built on the first call and shared afterwards. The views point at string literals, which live as
// long as the program, so the table can hold them without copies.
const std::unordered_map<std::string_view, std::string_view>& modelNames()
{
    static const auto table = [] {
        std::unordered_map<std::string_view, std::string_view> t{
            {"iPhone14,2", "iPhone 13 Pro"},
            {"iPhone14,3", "iPhone 13 Pro Max"},
            {"iPhone14,4", "iPhone 13 mini"},
            {"iPhone14,5", "iPhone 13"},
            {"iPhone14,6", "iPhone SE"},
            {"iPhone14,7", "iPhone 14"},
            {"iPhone14,8", "iPhone 14 Plus"},
            {"iPhone15,2", "iPhone 14 Pro"},
            {"iPhone15,3", "iPhone 14 Pro Max"},
            {"iPhone15,4", "iPhone 15"},
            {"iPhone15,5", "iPhone 15 Plus"},
            {"iPhone16,1", "iPhone 15 Pro"},
            {"iPhone16,2", "iPhone 15 Pro Max"},
            {"iPhone17,1", "iPhone 16 Pro"},
            {"iPhone17,2", "iPhone 16 Pro Max"},
            {"iPhone17,3", "iPhone 16"},
            {"iPhone17,4", "iPhone 16 Plus"},
            {"iPhone17,5", "iPhone 16e"},
            {"iPhone18,1", "iPhone 17 Pro"},
            {"iPhone18,2", "iPhone 17 Pro Max"},
            {"iPhone18,3", "iPhone 17"},
            {"iPhone18,4", "iPhone Air"},
        };
        // Many identifiers share one tablet name, so these are listed by name and turned round
        // below: "iPad8,9" becomes a key whose value is "iPad Pro 11-inch". emplace keeps the
        // first entry if an identifier is listed twice.
        const std::pair<std::string_view, std::vector<std::string_view>> tablets[] = {
            {"iPad Pro 13-inch", {"iPad17,3", "iPad17,4", "iPad16,5", "iPad16,6"}},
            {"iPad Pro 11-inch",
             {"iPad17,1", "iPad17,2", "iPad16,3", "iPad16,4", "iPad14,3", "iPad14,4", "iPad13,4", "iPad13,5",
              "iPad13,6", "iPad13,7", "iPad8,9", "iPad8,10", "iPad8,1", "iPad8,2", "iPad8,3", "iPad8,4"}},
            {"iPad Pro 12.9-inch",
             {"iPad14,5", "iPad14,6", "iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11", "iPad8,11", "iPad8,12",
              "iPad8,5", "iPad8,6", "iPad8,7", "iPad8,8", "iPad7,1", "iPad7,2"}},
            {"iPad Pro 10.5-inch", {"iPad7,3", "iPad7,4"}},
            {"iPad Air 13-inch", {"iPad16,10", "iPad16,11", "iPad15,5", "iPad15,6", "iPad14,10", "iPad14,11"}},
            {"iPad Air 11-inch", {"iPad16,8", "iPad16,9", "iPad15,3", "iPad15,4", "iPad14,8", "iPad14,9"}},
            {"iPad Air", {"iPad13,16", "iPad13,17", "iPad13,1", "iPad13,2", "iPad11,3", "iPad11,4"}},
            {"iPad mini", {"iPad16,1", "iPad16,2", "iPad14,1", "iPad14,2", "iPad11,1", "iPad11,2"}},
        };
        for (const auto& [name, ids] : tablets)
            for (auto id : ids)
                t.emplace(id, name);
        return t;
    }();
    return table;
}

void putOptional(QJsonObject& o, const char* key, const std::optional<std::string>& s)
{
    if (s)
        o[QLatin1String(key)] = LinkJson::text(*s);
}

void putOptional(QJsonObject& o, const char* key, const std::optional<int64_t>& n)
{
    // The cast picks QJsonValue's 64-bit integer constructor; where int64_t is long rather than
    // long long, the plain value would be ambiguous.
    if (n)
        o[QLatin1String(key)] = qint64(*n);
}

std::optional<std::string> optionalText(const QJsonObject& o, const char* key)
{
    // Only a missing value gives none. One that is present goes through readText, so a wrong type
    // is refused instead of passing for absent.
    if (auto v = LinkJson::optional(o, key))
        return LinkJson::readText(*v);
    return std::nullopt;
}

std::optional<int64_t> optionalInteger(const QJsonObject& o, const char* key)
{
    if (auto v = LinkJson::optional(o, key))
        return LinkJson::readInteger(*v);
    return std::nullopt;
}

QJsonObject writeEntry(const LinkPlaylist::Entry& e)
{
    QJsonObject o;
    putOptional(o, "audioID", e.audioID);
    putOptional(o, "md5", e.md5);
    o["title"] = LinkJson::text(e.title);
    o["artist"] = LinkJson::text(e.artist);
    o["duration"] = LinkJson::real(e.duration);
    return o;
}

}

std::string friendlyModel(const std::string& identifier)
{
    const auto& table = modelNames();
    // "iPhone14,2" is found here and gives "iPhone 13 Pro"; an unlisted "iPad99,1" falls through
    // to plain "iPad". The raw identifier is never returned.
    if (auto it = table.find(identifier); it != table.end())
        return std::string(it->second);
    return identifier.starts_with("iPad") ? "iPad" : "iPhone";
}

int64_t totalFolviaBytes(const PhoneReport& report)
{
    int64_t total = 0;
    for (const auto& [category, count] : report.folviaBytes) {
        // On overflow the builtin leaves a wrapped value in total, so total can't be used any
        // more. A sum overflows only when both operands have the same sign, so the sign of count
        // tells which limit was passed: the maximum less 5, plus 10, returns the maximum.
        if (__builtin_add_overflow(total, count, &total))
            return count < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return total;
}

namespace LinkJson {

QByteArray readBytes(const QJsonValue& v)
{
    const QByteArray base64 = readText(v).c_str();
    // Without this option Qt skips characters outside the Base64 alphabet and decodes the rest, so
    // damaged text would pass as different bytes.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Malformed{};
    return *decoded;
}

std::string readUUID(const QJsonValue& v)
{
    const QString s = v.isString() ? v.toString() : QString();
    // A value that is not a string became an empty one above and fails here too. The length also
    // rules out the 38-character form in braces, which QUuid would accept.
    if (s.size() != 36)
        throw Malformed{};
    const QUuid uuid = QUuid::fromString(s);
    // fromString returns the null UUID for text it can't parse, which is also the proper result
    // for the all-zero UUID. Comparing the text tells the two apart, so only the unparsable one
    // throws.
    if (uuid.isNull() && s != QLatin1String("00000000-0000-0000-0000-000000000000"))
        throw Malformed{};
    // One fixed case lets IDs be compared as plain strings, whichever case the sender used.
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

QJsonValue text(const std::string& s) { return QString::fromStdString(s); }

QJsonValue bytes(const QByteArray& b) { return QString::fromLatin1(b.toBase64()); }

QJsonValue real(double d)
{
    // JSON has no NaN or infinity and Qt would write null in their place, which a reader expecting
    // a number could not use. Throwing stops the message at the sender.
    if (!std::isfinite(d))
        throw Malformed{};
    return d;
}

// With both fields absent this gives an empty object, which readFileRef turns back into an equal
// FileRef.
QJsonObject write(const FileRef& ref)
{
    QJsonObject o;
    putOptional(o, "audioID", ref.audioID);
    putOptional(o, "md5", ref.md5);
    return o;
}

FileRef readFileRef(const QJsonObject& o) { return FileRef{optionalText(o, "audioID"), optionalText(o, "md5")}; }

QJsonObject write(const LinkPlaylist& playlist)
{
    QJsonArray entries;
    for (const auto& e : playlist.entries)
        entries.append(writeEntry(e));
    return QJsonObject{{"uuid", text(playlist.uuid)}, {"name", text(playlist.name)}, {"entries", entries}};
}

LinkPlaylist readPlaylist(const QJsonObject& o)
{
    LinkPlaylist p;
    // Kept exactly as received: a playlist's uuid is read as plain text, with no format check or
    // change of case, unlike a plan's id.
    p.uuid = readText(required(o, "uuid"));
    p.name = readText(required(o, "name"));
    for (const auto& v : readArray(required(o, "entries"))) {
        const QJsonObject e = readObject(v);
        // The values are matched to Entry's members by position. Title and artist are both
        // strings, so reordering the struct would swap them without a compile error.
        p.entries.push_back(LinkPlaylist::Entry{optionalText(e, "audioID"), optionalText(e, "md5"),
                                                readText(required(e, "title")), readText(required(e, "artist")),
                                                readReal(required(e, "duration"))});
    }
    return p;
}

QJsonObject write(const LinkFavorite& f)
{
    return QJsonObject{{"audioID", text(f.audioID)}, {"favorite", f.favorite}, {"changed", real(f.changed)}};
}

LinkFavorite readFavorite(const QJsonObject& o)
{
    return LinkFavorite{readText(required(o, "audioID")), readBool(required(o, "favorite")),
                        readReal(required(o, "changed"))};
}

QJsonObject write(const SyncPlan& plan)
{
    QJsonObject o;
    o["id"] = text(plan.id);
    // The key differs from the field's name; readPlan looks for the same "macName", and a plan
    // without it is refused.
    o["macName"] = text(plan.computerName);
    o["manifestName"] = text(plan.manifestName);
    QJsonArray songs;
    for (const auto& s : plan.songs)
        songs.append(text(s));
    o["songs"] = songs;
    QJsonArray add;
    for (const auto& f : plan.add)
        add.append(QJsonObject{{"audioID", text(f.audioID)},
                               {"size", qint64(f.size)},
                               {"path", text(f.path)},
                               {"title", text(f.title)},
                               {"artist", text(f.artist)}});
    o["add"] = add;
    QJsonArray playlists;
    for (const auto& p : plan.playlists)
        playlists.append(write(p));
    o["playlists"] = playlists;
    // No list and an empty list are different on the link: the first leaves the key out, the
    // second writes an empty array. readPlan keeps that difference, and favorites below work the
    // same way.
    if (plan.names) {
        QJsonArray names;
        for (const auto& n : *plan.names) {
            QJsonObject no{{"audioID", text(n.audioID)}, {"title", text(n.title)}, {"artist", text(n.artist)}, {"albumArtist", text(n.albumArtist)}, {"album", text(n.album)}, {"genre", text(n.genre)}};
            putOptional(no, "trackNumber", n.trackNumber);
            putOptional(no, "discNumber", n.discNumber);
            putOptional(no, "year", n.year);
            names.append(no);
        }
        o["names"] = names;
    }
    if (plan.favorites) {
        QJsonArray favorites;
        for (const auto& f : *plan.favorites)
            favorites.append(write(f));
        o["favorites"] = favorites;
    }
    return o;
}

SyncPlan readPlan(const QJsonObject& o)
{
    SyncPlan plan;
    plan.id = readUUID(required(o, "id"));
    plan.computerName = readText(required(o, "macName"));
    plan.manifestName = readText(required(o, "manifestName"));
    for (const auto& v : readArray(required(o, "songs")))
        plan.songs.push_back(readText(v));
    for (const auto& v : readArray(required(o, "add"))) {
        const QJsonObject f = readObject(v);
        plan.add.push_back(SyncPlan::File{readText(required(f, "audioID")), readInteger(required(f, "size")),
                                          readText(required(f, "path")), readText(required(f, "title")),
                                          readText(required(f, "artist"))});
    }
    for (const auto& v : readArray(required(o, "playlists")))
        plan.playlists.push_back(readPlaylist(readObject(v)));
    if (auto v = optional(o, "names")) {
        // Gathered in a local list and moved in at the end, so plan.names is set even when the
        // array holds nothing.
        std::vector<SyncPlan::Names> names;
        for (const auto& item : readArray(*v)) {
            const QJsonObject n = readObject(item);
            names.push_back(SyncPlan::Names{readText(required(n, "audioID")), readText(required(n, "title")),
                                            readText(required(n, "artist")), readText(required(n, "albumArtist")),
                                            readText(required(n, "album")), readText(required(n, "genre")),
                                            optionalInteger(n, "trackNumber"), optionalInteger(n, "discNumber"),
                                            optionalInteger(n, "year")});
        }
        plan.names = std::move(names);
    }
    if (auto v = optional(o, "favorites")) {
        std::vector<LinkFavorite> favorites;
        for (const auto& item : readArray(*v))
            favorites.push_back(readFavorite(readObject(item)));
        plan.favorites = std::move(favorites);
    }
    return plan;
}

QJsonObject write(const LinkSyncProgress& p)
{
    QJsonObject o{{"planID", text(p.planID)},
                  {"removed", qint64(p.removed)},
                  {"added", qint64(p.added)},
                  {"toAdd", qint64(p.toAdd)},
                  {"current", text(p.current)}};
    // Unlike the counts above, these two may be missing, so they can't go in the initializer list,
    // where they would need a value.
    putOptional(o, "toRemove", p.toRemove);
    putOptional(o, "failure", p.failure);
    return o;
}

LinkSyncProgress readProgress(const QJsonObject& o)
{
    // The order follows the struct, not the writer: toRemove stands between removed and added. The
    // three are integers, so a slip here would compile and mix up the counts.
    return LinkSyncProgress{readUUID(required(o, "planID")), readInteger(required(o, "removed")),
                            optionalInteger(o, "toRemove"), readInteger(required(o, "added")),
                            readInteger(required(o, "toAdd")), readText(required(o, "current")),
                            optionalText(o, "failure")};
}

QJsonObject write(const PhoneReport& report)
{
    // Reals that are not finite have no JSON form; the message is then not sent.
    for (const auto& s : report.songs)
        real(s.duration);
    if (report.favorites)
        for (const auto& f : *report.favorites)
            real(f.changed);
    // Checks the date as counted from the link's reference date: 978307300 seconds since 1970
    // becomes 100. Like the calls above, it is made only for the exception, and the result is
    // dropped.
    real(secondsSince1970(report.date) - referenceDate);
    // The report has its own JSON writer, so its text is parsed back into an object here instead
    // of listing the keys a second time. Text that does not parse to an object would give an empty
    // one, not an exception.
    const std::string json = report.toJSON();
    return QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size()))).object();
}

PhoneReport readReport(const QJsonObject& o) { return PhoneReport::fromObject(o); }

}

}
