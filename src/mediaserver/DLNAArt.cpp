#include "mediaserver/DLNAArt.h"

#include "mediaserver/ContentDirectory.h"

namespace folvia {

std::string_view DLNAArt::rawValue(Size size)
{
    switch (size) {
    case Size::thumbnail: return "tn";
    case Size::small: return "sm";
    case Size::large: return "lg";
    }
    return "tn";
}

int DLNAArt::pixels(Size size)
{
    switch (size) {
    case Size::thumbnail: return 160;
    case Size::small: return 480;
    case Size::large: return 1200;
    }
    return 160;
}

std::string_view DLNAArt::profile(Size size)
{
    // "JPEG_LRG" is the large profile's name in DLNA; players do not know "JPEG_LG".
    switch (size) {
    case Size::thumbnail: return "JPEG_TN";
    case Size::small: return "JPEG_SM";
    case Size::large: return "JPEG_LRG";
    }
    return "JPEG_TN";
}

std::optional<DLNAArt::Size> DLNAArt::size(std::string_view raw)
{
    for (const Size s : {Size::thumbnail, Size::small, Size::large})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> DLNAArt::album(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    constexpr std::string_view suffix = ".jpg";
    if (parts.size() != 4 || !parts[0].empty() || parts[1] != "art" || parts[3].size() < suffix.size()
        || parts[3].substr(parts[3].size() - suffix.size()) != suffix)
        return std::nullopt;
    auto artist = ContentDirectory::decode(parts[2]);
    auto title = ContentDirectory::decode(parts[3].substr(0, parts[3].size() - suffix.size()));
    if (!artist || !title)
        return std::nullopt;
    return std::pair{std::move(*artist), std::move(*title)};
}

}
