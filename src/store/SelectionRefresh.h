#pragma once

#include "store/Records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace folvia {

class LibraryStore;

// Keeping the selected songs' records current: after a tag edit, an import or a deletion the
// info pane and every action on the selection must see the library as it is now.
namespace SelectionRefresh {

// What a refresh depends on: the selected ids in ascending order and the library's change
// counter, "[3, 8, 12]|41". A refresh runs again only when this changes.
QString key(const std::set<int64_t>& ids, int64_t libraryVersion);

// The library's records of these songs, in the order of `ids`; songs no longer in the library
// are left out. None when the library could not be read: a failed read says nothing about
// which songs are still there. Any thread.
std::optional<std::vector<Track>> read(LibraryStore& store, const std::vector<int64_t>& ids);

std::vector<int64_t> ids(const std::vector<Track>& tracks);

}

}
