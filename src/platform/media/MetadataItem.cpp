/*
 * Finds metadata items by identifier and turns raw key bytes into the printable form that
 * identifiers use.
 */
#include "platform/media/MetadataItem.h"

namespace folvia::platform {

// The pointers lead into `items`, so they hold only while that vector lives and isn't changed.
std::vector<const MetadataItem*> itemsWithIdentifier(const std::vector<MetadataItem>& items,
                                                     std::string_view identifier)
{
    std::vector<const MetadataItem*> out;
    for (const auto& item : items)
        if (item.identifier == identifier || (!item.commonIdentifier.empty() && item.commonIdentifier == identifier))
            out.push_back(&item);
    return out;
}

std::string encodeKey(bytes::ByteSpan key)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t c : key) {
        // Space is escaped as well. Bytes A9 6E 61 6D give "%A9nam".
        if (c > 0x20 && c < 0x7F && c != '%') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

}
