#pragma once

#include "cleanup/DuplicateGroup.h"
#include "store/Records.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folvia {

// One pair of copies the rules told apart: which to keep, which to remove, and why.
struct ClearWinner {
    DuplicateGroup group;
    DuplicateGroup::Copy keep;
    DuplicateGroup::Copy remove;
    std::string reason;

    std::string id() const { return group.id(); }
    bool operator==(const ClearWinner&) const = default;
};

// The user's rules for the copy to keep of two copies of a song, and the places songs come
// from ("musicApp", "iCloud", "phone", "drop", "folder:<path>") that the source rule ranks.
// A plain value; stored in the library's meta table as JSON under "clearWinnerRules".
struct ClearWinnerRules {
    enum class Rule { format,
                      bitrate,
                      source };

    std::vector<Rule> order{Rule::format, Rule::bitrate, Rule::source};
    std::set<Rule> off;
    std::vector<std::string> formats{"Lossless", "AAC", "MP3", "Other"};
    std::vector<std::string> places;  // best first; places not listed follow in the default order
    bool acrossAlbums = false;

    bool operator==(const ClearWinnerRules&) const = default;

    static const std::vector<Rule>& allRules();
    static std::string ruleName(Rule rule);
    static std::optional<Rule> ruleFromName(const std::string& name);

    // The JSON form: an object with all five keys, compact, UTF-8.
    std::string toJSON() const;
    // Reads the JSON form; an absent or null key takes its default, and `order` gains the rules
    // it lacks. Throws std::invalid_argument for anything that is not that form.
    static ClearWinnerRules fromJSON(const std::string& json);

    // The groups the rules consider: all of them across albums, else those on one album.
    std::vector<DuplicateGroup> shown(const std::vector<DuplicateGroup>& groups) const;
    // The pairs the rules decide, in the order of the groups. Groups of three or more copies,
    // and pairs on one album at two different track positions, are never decided.
    std::vector<ClearWinner> clearWinners(const std::vector<DuplicateGroup>& groups) const;
    // The place keys present, best first: those of `places` in that order, then the rest in
    // the default order.
    std::vector<std::string> rankedPlaces(const std::set<std::string>& present) const;

    // "Lossless", "AAC", "MP3" or "Other".
    static std::string formatClass(const DuplicateGroup::Copy& copy);

    // The place key of a source: its kind's key, or for a folder (or an unknown kind) the
    // longest remembered import folder holding the file, else the file's own folder.
    static std::string place(std::optional<SourceKind> kind, const std::string& path,
                             const std::vector<std::string>& folders);
    static std::string placeName(const std::string& place);
    // The folder of a folder place with the home folder written "~"; none for other places.
    static std::optional<std::string> placePath(const std::string& place);
    // Whether `a` comes before `b` in the default order: the Music app, the iCloud folder,
    // folders (by the localized standard comparison), phones, drops.
    static bool defaultPlaceOrder(const std::string& a, const std::string& b);

    // Whether two copies on one album stand at two different places of it (disc × 1000 +
    // track, both tracks known): they are two songs, never one song's copies.
    static bool atDifferentPositions(const Track& a, const Track& b);

private:
    std::optional<ClearWinner> decide(const DuplicateGroup& pair, const std::map<std::string, size_t>& placeRank) const;
};

}
