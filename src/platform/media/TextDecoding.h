#pragma once

#include "bytes/Bytes.h"

#include <optional>
#include <string>

namespace folvia::platform {

// Text encodings found in tags. All decoders answer UTF-8 and replace invalid sequences.
std::string fromLatin1(bytes::ByteSpan bytes);
// UTF-16 with an optional byte-order mark; without one, `bigEndianDefault` decides.
std::string fromUtf16(bytes::ByteSpan bytes, bool bigEndianDefault = false);
std::string fromUtf8(bytes::ByteSpan bytes);

}

namespace folvia::platform {

// UTF-16 as above, but nothing when the bytes are not valid UTF-16 (odd length, lone surrogates).
std::optional<std::string> fromUtf16Strict(bytes::ByteSpan bytes, bool bigEndianDefault = false);

// Trims white space and line breaks (Unicode's, not only ASCII's) from both ends.
std::string trimmedWhitespace(const std::string& text);
// Upper-cases a UTF-8 text by Unicode's rules.
std::string upperCased(const std::string& text);

}
