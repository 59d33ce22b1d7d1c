#pragma once

#include <string>
#include <string_view>

namespace folvia {

// The comparison key of an artist, album or genre name, so that names written several ways
// ("The Quiet Rooms", "Quiet Rooms, The", "QUIET ROOMS", "Déjà Vu" and "Deja Vu", full-width
// letters) compare equal. Album art matches web answers by it, and the cleanup engine matches
// names and duplicates by it. Keys are worked out afresh wherever they are compared and never
// stored: what the library keeps (dismissed findings, saved fixes, duplicate decisions) is built
// from names as written and audio IDs, so a change here needs no migration.
//
// In order: full- and half-width forms taken one step to their ordinary forms, diacritics
// dropped, case folded (one character for one, no locale); space characters and tabs trimmed at
// both ends (line breaks are not); a trailing ", the" dropped, then a leading "the "; every "&"
// and "+" read as " and "; then only letters, marks and digits kept. Nothing else is folded:
// ligatures such as "ﬁ" and superscripts stay as they are (compatibility decomposition would fold
// them), and so does "ß" (full case folding would spell it "ss").
// Pure; any thread. Text that is not UTF-8 is read with replacement characters.
std::string nameKey(std::string_view name);

}
