#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace folvia {

// One destination of the main window's sidebar. The raw value is the case name; it is
// what the window stores as its selection, so it never changes once shipped.
class SidebarItem {
public:
    enum Case {
        artists,
        albums,
        songs,
        favorites,
        genres,
        playlists,
        recentlyAdded,
        phones,
        manifests,
        sharing,
        cleanup,
        quarantine,
        deleted,
        history,
    };

    constexpr SidebarItem(Case c) : case_(c) {}

    // The case whose raw value equals `raw` exactly (case-sensitive), or none.
    static std::optional<SidebarItem> fromRawValue(std::string_view raw);
    static std::optional<SidebarItem> fromRawValue(const QString& raw);

    // All fourteen cases in declaration order.
    static const std::vector<SidebarItem>& allCases();

    struct Section {
        QString title;
        std::vector<SidebarItem> items;
    };
    // "Library", "Phones", "Network", "Tools", each listing its cases in declaration order.
    static const std::vector<Section>& sections();

    constexpr Case value() const { return case_; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    // The name of the symbol image shown before the title.
    QString symbol() const;
    // True for the destinations that show the song library itself; while the library is
    // empty these give way to the welcome page.
    bool isLibrary() const;

    constexpr bool operator==(const SidebarItem&) const = default;
    constexpr auto operator<=>(const SidebarItem&) const = default;

private:
    Case case_;
};

}

template <>
struct std::hash<folvia::SidebarItem> {
    size_t operator()(const folvia::SidebarItem& item) const noexcept { return std::hash<int>()(item.value()); }
};
