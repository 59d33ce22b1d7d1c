/*
 * Describes the sidebar destinations with one constant table, which supplies the stored names,
 * titles, symbols and library flags. A case's number is its index in that table, so lookups go
 * from case to row directly and from raw value to case by search. The grouping into sections is a
 * separate list.
 */
#include "app/SidebarItem.h"

#include <array>

namespace folvia {

namespace {

// Row order must match the enum. A case added without its row at the same position would shift the
// texts of those after it, and the array size has to grow as well.
struct Row {
    const char* raw;
    const char* title;
    const char* symbol;
    bool isLibrary;
};

// Indexed by SidebarItem::Case.
constexpr std::array<Row, 14> rows{{
    {"artists", "Artists", "person.2", true},
    {"albums", "Albums", "square.stack", true},
    {"songs", "Songs", "music.note", true},
    {"favorites", "Favorites", "heart", true},
    {"genres", "Genres", "square.grid.2x2", true},
    {"playlists", "Playlists", "music.note.list", false},
    {"recentlyAdded", "Recently Added", "clock", true},
    {"phones", "All Phones", "iphone", false},
    {"manifests", "Manifests", "square.stack.3d.up", false},
    {"sharing", "Network Sharing", "network", false},
    {"cleanup", "Cleanup", "sparkles", false},
    {"quarantine", "Quarantine", "tray", false},
    {"deleted", "Deleted Songs", "trash", false},
    {"history", "Import History", "clock.arrow.circlepath", false},
}};

}

// Returns the index of the matching row as the case: "songs" is found at index 2, while the title
// "Songs" matches nothing.
std::optional<SidebarItem> SidebarItem::fromRawValue(std::string_view raw)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (raw == rows[i].raw)
            return SidebarItem(static_cast<Case>(i));
    }
    return std::nullopt;
}

std::optional<SidebarItem> SidebarItem::fromRawValue(const QString& raw)
{
    // The temporary string lives until the call returns, and the result keeps only the case, so
    // the view does not dangle.
    return fromRawValue(std::string_view(raw.toStdString()));
}

const std::vector<SidebarItem>& SidebarItem::allCases()
{
    static const std::vector<SidebarItem> all = [] {
        std::vector<SidebarItem> items;
        for (size_t i = 0; i < rows.size(); ++i)
            items.push_back(SidebarItem(static_cast<Case>(i)));
        return items;
    }();
    return all;
}

const std::vector<SidebarItem::Section>& SidebarItem::sections()
{
    // A new case must be added here by hand, whereas allCases() follows the table.
    static const std::vector<Section> all{
        {"Library", {artists, albums, songs, favorites, genres, playlists, recentlyAdded}},
        {"Phones", {phones, manifests}},
        {"Network", {sharing}},
        {"Tools", {cleanup, quarantine, deleted, history}},
    };
    return all;
}

QString SidebarItem::rawValue() const { return QString::fromLatin1(rows[case_].raw); }
QString SidebarItem::title() const { return QString::fromLatin1(rows[case_].title); }
QString SidebarItem::symbol() const { return QString::fromLatin1(rows[case_].symbol); }
// Not the same as membership in the "Library" section: playlists is listed there but answers
// false.
bool SidebarItem::isLibrary() const { return rows[case_].isLibrary; }

}
