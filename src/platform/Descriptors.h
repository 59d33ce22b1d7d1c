#pragma once

#include <cstddef>

namespace folvia::platform {

// Raises this process's limit of open descriptors to the most it may have. The usual default
// of 1,024 stays that low only for programs that still wait with select(), which caps the
// descriptors it can watch; nothing here does.
void raiseDescriptorLimit();

// How many descriptors this process may hold open at once.
std::size_t descriptorLimit();

}
