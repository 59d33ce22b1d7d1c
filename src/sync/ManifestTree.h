#pragma once

#include "sync/ManifestRules.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace folvia {

// The manifest editor's browser: the library as a tree in one of three views, narrowed by a
// filter. Rows hold no tick state: ticks are read from the rules each time they are drawn.
namespace ManifestTree {

enum class BrowseMode { artists,
                        albums,
                        songs };
const std::vector<BrowseMode>& allBrowseModes();
std::string text(BrowseMode mode);  // "Artists", "Albums", "Songs"
std::optional<BrowseMode> browseMode(const std::string& text);

struct ArtistID {
    std::string name;
    auto operator<=>(const ArtistID&) const = default;
};
struct SongID {
    int64_t id = 0;
    auto operator<=>(const SongID&) const = default;
};
// A row's identity: an artist by name, an album by its key, a song by its row id.
using NodeID = std::variant<ArtistID, AlbumKey, SongID>;

struct Node {
    NodeID id;
    std::string title;
    std::optional<std::string> subtitle;
    int total = 0;
    bool full = true;
    bool opensForFilter = false;
    std::vector<Node> children;
    std::vector<ManifestLibrary::Song> songs;
    std::optional<ManifestLibrary::Artist> artist;
    std::optional<ManifestLibrary::Album> album;
    std::optional<ManifestLibrary::Song> song;
};

enum class Tick { none,
                  some,
                  all };

// The query of a filter text: trimmed of spaces and tabs at both ends; empty means no filter.
std::string query(const std::string& filter);
// Case- and diacritic-insensitive containment, as the platform's localized standard contains.
bool contains(const std::string& text, const std::string& query);

std::vector<Node> rebuild(const ManifestLibrary& library, BrowseMode mode, const std::string& query);

struct OpenState {
    bool filtering = false;
    const std::set<NodeID>* expanded = nullptr;
    const std::set<NodeID>* flipped = nullptr;
};
bool isOpen(const Node& node, const OpenState& state);
// The visible rows, depth first, with their levels.
std::vector<std::pair<const Node*, int>> flatten(const std::vector<Node>& nodes, int level, const OpenState& state);

Tick tickState(const Node& node, const ManifestRules& rules);
// Ticks (true) or unticks what the row stands for.
void apply(const Node& node, bool value, ManifestRules& rules);
// A click on the row's tick: all ticked unticks, anything else ticks all.
void toggle(const Node& node, ManifestRules& rules);

// The shown songs of the top-level rows and how many of them the rules tick.
std::pair<int, int> shownAndTicked(const std::vector<Node>& tree, const ManifestRules& rules);

}

}
