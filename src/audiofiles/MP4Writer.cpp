#include "audiofiles/MP4Writer.h"

#include "audiofiles/TagWriter.h"

namespace folvia::MP4Tags {

void write(const TagChanges&, const std::filesystem::path&)
{
    throw TagWriterError::unsupported("this file can't be exported");
}

}
