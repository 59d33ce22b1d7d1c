#pragma once

#include "audiofiles/TagChanges.h"

#include <filesystem>

namespace folvia::MP4Tags {

void write(const TagChanges& changes, const std::filesystem::path& song);

}
