#pragma once

#include "store/PhoneReport.h"

#include <vector>

namespace folvia {

// Merges two favorite logs, `first` before `second`, keeping one entry per audio ID: each
// change time later than `now` is first taken as `now`; the later change wins, and on equal
// times the entry met first stays. The result is in no particular order.
std::vector<LinkFavorite> mergedFavorites(const std::vector<LinkFavorite>& first,
                                          const std::vector<LinkFavorite>& second, double now);

}
