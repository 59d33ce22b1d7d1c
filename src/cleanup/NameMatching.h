#pragma once

#include <set>
#include <string>
#include <vector>

namespace folvia {

// Whether two spellings of an artist or album name are one name written two ways, the clusters
// of a list of names, and why two spellings matched. Works on the names' comparison keys
// (nameKey); lengths are counted in user-perceived characters. Pure; any thread.
namespace NameMatching {

// A key prepared for comparison: its characters, and the numbers its name carries.
struct Prepared {
    std::vector<std::string> characters;
    std::vector<std::string> numbers;
};

// The numbers of a name in order, its lower-cased words read as user-perceived characters:
// words of numeric characters (any, not only 0 to 9), Roman numerals from i to xxxix standing
// alone, and the numeric characters inside a word ("2nd" gives 2).
std::vector<std::string> numbers(const std::string& name);

// The optimal string alignment distance when it is at most `limit`, else a number above it.
int distance(const std::vector<std::string>& a, const std::vector<std::string>& b, int limit);

// The key split into user-perceived characters.
std::vector<std::string> characters(const std::string& key);

Prepared prepare(const std::string& name);

bool nearMiss(const Prepared& a, const Prepared& b, bool strict);

// The two names sorted by code point and joined by U+001F: how a pair is dismissed.
std::string pairKey(const std::string& a, const std::string& b);

// The clusters of `names`: names with one key always go together, names with near keys too,
// unless the user declared the pair different (`dismissed` pair keys). A name whose key is empty
// matches nothing. Names of a cluster keep the order of their keys, then the given order.
std::vector<std::vector<std::string>> clusters(const std::vector<std::string>& names,
                                               const std::set<std::string>& dismissed, bool strict);

// How `name` differs from `other`: "capitals differ", "accents differ", "with “The”" …; "" when
// they are the same text.
std::string reason(const std::string& name, const std::string& other);

}

}
