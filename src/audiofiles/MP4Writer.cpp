#include "audiofiles/MP4Writer.h"
namespace folvia::MP4Tags { void write(const TagChanges&, const std::filesystem::path&) {} }
