/*
 * Decides which copy of a duplicate pair to keep, by an ordered list of rules on format, bitrate
 * and source. clearWinners narrows the groups to plain pairs, ranks the places their copies came
 * from in one table, and hands each pair to decide, where the first rule that tells the copies
 * apart settles it. A pair on which the rules tie gets no winner. The settings travel as JSON
 * through toJSON and fromJSON, and places are strings made by place, which placeName and placePath
 * turn back into text for display.
 */
#include "cleanup/ClearWinnerRules.h"

#include "store/Collation.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <stdexcept>

namespace folvia {

namespace {

// Marks a place that is a folder; the folder's path follows it. The other places are single words
// such as "phone".
const std::string folderPrefix = "folder:";

// Folders, and words not listed here, take the middle rank 2, between iCloud and phone.
int defaultRank(const std::string& place)
{
    if (place == "musicApp")
        return 0;
    if (place == "iCloud")
        return 1;
    if (place == "phone")
        return 3;
    if (place == "drop")
        return 4;
    return 2;
}

bool placeBefore(const QCollator& collator, const std::string& a, const std::string& b)
{
    const int ra = defaultRank(a);
    const int rb = defaultRank(b);
    if (ra != rb)
        return ra < rb;
    // Equal ranks fall back to the collator, which in practice orders the folders among
    // themselves.
    return collator.compare(qstringFromUtf8(a), qstringFromUtf8(b)) < 0;
}

// Trailing slashes are cut so that the next character of a path below home is its "/". A home of
// "/" stays as it is, and placePath leaves that case out by its length.
std::string homeFolder()
{
    std::string home = QDir::homePath().toStdString();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

QJsonArray strings(const std::vector<std::string>& texts)
{
    QJsonArray array;
    for (const std::string& text : texts)
        array.append(QString::fromStdString(text));
    return array;
}

// Never returns, so callers go on without an else once their check has passed.
[[noreturn]] void malformed(const std::string& what)
{
    throw std::invalid_argument("The clear winner rules can't be read: " + what);
}

// The value of `key` unless it is absent or null.
std::optional<QJsonValue> present(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::vector<std::string> stringList(const QJsonValue& value, const char* key)
{
    if (!value.isArray())
        malformed(std::string("\"") + key + "\" is not a list");
    std::vector<std::string> texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            malformed(std::string("\"") + key + "\" holds something other than text");
        texts.push_back(item.toString().toStdString());
    }
    return texts;
}

std::vector<ClearWinnerRules::Rule> ruleList(const QJsonValue& value, const char* key)
{
    std::vector<ClearWinnerRules::Rule> rules;
    for (const std::string& name : stringList(value, key)) {
        // An unknown rule name rejects the whole text instead of being skipped.
        const auto rule = ClearWinnerRules::ruleFromName(name);
        if (!rule)
            malformed("\"" + name + "\" is no rule");
        rules.push_back(*rule);
    }
    return rules;
}

}

// The order here is also the one in which fromJSON adds rules that a saved order lacks.
const std::vector<ClearWinnerRules::Rule>& ClearWinnerRules::allRules()
{
    static const std::vector<Rule> rules{Rule::format, Rule::bitrate, Rule::source};
    return rules;
}

std::string ClearWinnerRules::ruleName(Rule rule)
{
    switch (rule) {
    case Rule::format:
        return "format";
    case Rule::bitrate:
        return "bitrate";
    case Rule::source:
        return "source";
    }
    return "format";
}

std::optional<ClearWinnerRules::Rule> ClearWinnerRules::ruleFromName(const std::string& name)
{
    for (Rule rule : allRules()) {
        if (ruleName(rule) == name)
            return rule;
    }
    return std::nullopt;
}

std::string ClearWinnerRules::toJSON() const
{
    std::vector<std::string> orderNames;
    for (Rule rule : order)
        orderNames.push_back(ruleName(rule));
    std::vector<std::string> offNames;
    for (Rule rule : off)
        offNames.push_back(ruleName(rule));
    QJsonObject object;
    object.insert("order", strings(orderNames));
    object.insert("off", strings(offNames));
    object.insert("formats", strings(formats));
    object.insert("places", strings(places));
    object.insert("acrossAlbums", acrossAlbums);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A key that is absent or null keeps its default, while one of the wrong type throws, so no
// half-read settings come back.
ClearWinnerRules ClearWinnerRules::fromJSON(const std::string& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError)
        malformed(error.errorString().toStdString());
    if (!document.isObject())
        malformed("not an object");
    const QJsonObject object = document.object();

    ClearWinnerRules rules;
    if (auto value = present(object, "order")) {
        rules.order = ruleList(*value, "order");
        // A saved order may name only some rules; the others go behind it so that each still gets
        // its turn. An order of just "source" becomes source, format, bitrate.
        for (Rule rule : allRules()) {
            if (std::find(rules.order.begin(), rules.order.end(), rule) == rules.order.end())
                rules.order.push_back(rule);
        }
    }
    if (auto value = present(object, "off")) {
        const auto off = ruleList(*value, "off");
        rules.off = std::set<Rule>(off.begin(), off.end());
    }
    if (auto value = present(object, "formats"))
        rules.formats = stringList(*value, "formats");
    if (auto value = present(object, "places")) {
        // A place named twice keeps its first rank: the rank table holds each place once.
        for (const std::string& place : stringList(*value, "places")) {
            if (std::find(rules.places.begin(), rules.places.end(), place) == rules.places.end())
                rules.places.push_back(place);
        }
    }
    if (auto value = present(object, "acrossAlbums")) {
        if (!value->isBool())
            malformed("\"acrossAlbums\" is not true or false");
        rules.acrossAlbums = value->toBool();
    }
    return rules;
}

std::vector<DuplicateGroup> ClearWinnerRules::shown(const std::vector<DuplicateGroup>& groups) const
{
    if (acrossAlbums)
        return groups;
    std::vector<DuplicateGroup> kept;
    for (const DuplicateGroup& group : groups) {
        if (group.onOneAlbum())
            kept.push_back(group);
    }
    return kept;
}

// Without a track number on both songs nothing can be told, so the answer is false. A missing disc
// counts as disc 1: track 3 without a disc and disc 1 track 3 are both 1003, while disc 2 track 3
// is 2003.
bool ClearWinnerRules::atDifferentPositions(const Track& a, const Track& b)
{
    if (!a.trackNumber || !b.trackNumber)
        return false;
    auto position = [](const Track& t) { return int64_t(t.discNumber.value_or(1)) * 1000 + *t.trackNumber; };
    return position(a) != position(b);
}

std::vector<ClearWinner> ClearWinnerRules::clearWinners(const std::vector<DuplicateGroup>& groups) const
{
    std::vector<const DuplicateGroup*> pairs;
    // The pointers in pairs point into this list, so it has to outlive them and stay unchanged.
    const std::vector<DuplicateGroup> considered = shown(groups);
    for (const DuplicateGroup& group : considered) {
        // A winner is one copy kept over one other, so groups of three or more are left without
        // one.
        if (group.copies.size() != 2)
            continue;
        const DuplicateGroup::Copy& a = group.copies[0];
        const DuplicateGroup::Copy& b = group.copies[1];
        // Two songs at different positions of the same album can both belong there, so neither is
        // put up for removal.
        if (DuplicateGroup::albumKey(a) == DuplicateGroup::albumKey(b) && atDifferentPositions(a.track, b.track))
            continue;
        pairs.push_back(&group);
    }

    // Collects the places of all pairs first, so that each pair is judged by the same ranks.
    std::set<std::string> present;
    for (const DuplicateGroup* pair : pairs) {
        for (const DuplicateGroup::Copy& copy : pair->copies)
            present.insert(copy.places.begin(), copy.places.end());
    }
    std::map<std::string, size_t> rank;
    const std::vector<std::string> ranked = rankedPlaces(present);
    for (size_t i = 0; i < ranked.size(); ++i)
        rank.emplace(ranked[i], i);

    std::vector<ClearWinner> winners;
    for (const DuplicateGroup* pair : pairs) {
        if (auto winner = decide(*pair, rank))
            winners.push_back(std::move(*winner));
    }
    return winners;
}

// Expects a pair of exactly two copies, which clearWinners has checked. The reason names the kept
// copy's value first, as in "320 over 256 kbps".
std::optional<ClearWinner> ClearWinnerRules::decide(const DuplicateGroup& pair,
                                                    const std::map<std::string, size_t>& placeRank) const
{
    const DuplicateGroup::Copy& a = pair.copies[0];
    const DuplicateGroup::Copy& b = pair.copies[1];
    auto winner = [&](bool keepA, std::string reason) {
        return ClearWinner{pair, keepA ? a : b, keepA ? b : a, std::move(reason)};
    };
    // A class missing from the list gets the list's size as its index and so ranks behind the
    // listed ones; two such classes tie.
    auto formatIndex = [&](const DuplicateGroup::Copy& copy) {
        const auto found = std::find(formats.begin(), formats.end(), formatClass(copy));
        return size_t(found - formats.begin());
    };
    // The best place of a copy: its place of lowest rank, a place missing from the table
    // ranking after all others; none for a copy without places.
    auto bestPlace = [&](const DuplicateGroup::Copy& copy) -> std::optional<std::pair<size_t, std::string>> {
        std::optional<std::pair<size_t, std::string>> best;
        for (const std::string& place : copy.places) {
            const auto found = placeRank.find(place);
            const size_t r = found == placeRank.end() ? placeRank.size() : found->second;
            if (!best || r < best->first)
                best = std::make_pair(r, place);
        }
        return best;
    };

    for (Rule rule : order) {
        if (off.count(rule))
            continue;
        switch (rule) {
        case Rule::format: {
            const size_t ia = formatIndex(a);
            const size_t ib = formatIndex(b);
            if (ia != ib) {
                const bool keepA = ia < ib;
                return winner(keepA, (keepA ? a : b).track.format + " over " + (keepA ? b : a).track.format);
            }
            // This leaves only the switch, so a tie passes the pair on to the next rule in the
            // order.
            break;
        }
        case Rule::bitrate: {
            const int ra = a.track.bitrate;
            const int rb = b.track.bitrate;
            // Bitrates compare only within one format, and a value of zero or less counts as
            // unknown.
            if (a.track.format != b.track.format || ra <= 0 || rb <= 0)
                break;
            const int d = std::abs(ra - rb);
            const int m = std::max(ra, rb);
            // The gap has to be more than a twentieth of the higher bitrate. For 320 and 256 it is
            // 64, and 320 < 1280 decides; for 200 and 190 it is 10, and 200 < 200 fails, so they
            // tie. The 64-bit product cannot overflow.
            if (int64_t(m) < 20 * int64_t(d)) {
                const bool keepA = ra > rb;
                return winner(keepA, std::to_string(std::max(ra, rb)) + " over " + std::to_string(std::min(ra, rb)) + " kbps");
            }
            break;
        }
        case Rule::source: {
            const auto pa = bestPlace(a);
            const auto pb = bestPlace(b);
            // A copy without places cannot win or lose here, and two copies whose best places
            // share a rank tie.
            if (pa && pb && pa->first != pb->first) {
                const bool keepA = pa->first < pb->first;
                return winner(keepA, placeName((keepA ? pa : pb)->second) + " over " + placeName((keepA ? pb : pa)->second));
            }
            break;
        }
        }
    }
    return std::nullopt;
}

// The places the user ordered come first, reduced to those present; the rest follow in the default
// order. With "drop" ordered and "drop", "musicApp" and "phone" present, the result is drop,
// musicApp, phone.
std::vector<std::string> ClearWinnerRules::rankedPlaces(const std::set<std::string>& present) const
{
    std::vector<std::string> ranked;
    for (const std::string& place : places) {
        if (present.count(place) && std::find(ranked.begin(), ranked.end(), place) == ranked.end())
            ranked.push_back(place);
    }
    std::vector<std::string> rest;
    for (const std::string& place : present) {
        if (std::find(ranked.begin(), ranked.end(), place) == ranked.end())
            rest.push_back(place);
    }
    const QCollator collator = standardCollator();
    std::sort(rest.begin(), rest.end(),
              [&](const std::string& a, const std::string& b) { return placeBefore(collator, a, b); });
    ranked.insert(ranked.end(), rest.begin(), rest.end());
    return ranked;
}

std::string ClearWinnerRules::formatClass(const DuplicateGroup::Copy& copy)
{
    // Checked before the format's name, so a lossless copy is "Lossless" whatever its format is
    // called.
    if (copy.isLossless())
        return "Lossless";
    std::string upper = copy.track.format;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes beyond ASCII can be.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (upper == "AAC")
        return "AAC";
    if (upper == "MP3")
        return "MP3";
    return "Other";
}

std::string ClearWinnerRules::place(std::optional<SourceKind> kind, const std::string& path,
                                    const std::vector<std::string>& folders)
{
    // Only a folder source, or one of unknown kind, is placed by its path.
    if (kind && *kind != SourceKind::folder)
        return sourceKindWord(*kind);
    const std::string* longest = nullptr;
    size_t longestLength = 0;
    for (const std::string& folder : folders) {
        // The path has to go on with "/" after the folder, so "/Music" does not claim
        // "/Music2/a.mp3". This needs folders given without a trailing slash.
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/') {
            const size_t length = size_t(qstringFromUtf8(folder).size());
            // Of nested folders the deepest wins: "/Music/Live/a.mp3" belongs to "/Music/Live"
            // even when "/Music" is listed too.
            if (!longest || length > longestLength) {
                longest = &folder;
                longestLength = length;
            }
        }
    }
    if (longest)
        return folderPrefix + *longest;
    // Outside the given folders the file's own folder is the place. A file directly under "/", or
    // a path without a slash, leaves the bare prefix, which placeName shows as "/".
    const size_t slash = path.rfind('/');
    return folderPrefix + (slash == std::string::npos ? std::string() : path.substr(0, slash));
}

std::string ClearWinnerRules::placeName(const std::string& place)
{
    if (place == "musicApp")
        return "Music app";
    if (place == "iCloud")
        return "Folvia folder in iCloud";
    if (place == "phone")
        return "From a phone";
    if (place == "drop")
        return "Dropped in";
    // What is left must be a folder place, as the prefix's length is cut off unchecked.
    // "folder:/Volumes/Disk/Music" shows as "Music".
    const QString rest = qstringFromUtf8(place).mid(qsizetype(folderPrefix.size()));
    const QString last = rest.section('/', -1);
    return last.isEmpty() ? "/" : last.toStdString();
}

// Gives a path only for folder places; the single words have none.
std::optional<std::string> ClearWinnerRules::placePath(const std::string& place)
{
    if (place.compare(0, folderPrefix.size(), folderPrefix) != 0)
        return std::nullopt;
    const std::string path = place.substr(folderPrefix.size());
    const std::string home = homeFolder();
    // Only folders below home are shortened: with home "/home/me", "/home/me/Music" becomes
    // "~/Music", while "/home/me" itself and "/home/me2" stay whole.
    if (home.size() > 1 && path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

// Builds a collator on each call; rankedPlaces sorts with placeBefore directly so that one
// collator serves the whole sort.
bool ClearWinnerRules::defaultPlaceOrder(const std::string& a, const std::string& b)
{
    return placeBefore(standardCollator(), a, b);
}

}
