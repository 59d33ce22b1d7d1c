/*
 * Fingerprints an imported playlist, so that a later import can tell whether its source changed,
 * and gives the import outcomes their words.
 */
#include "playlists/PlaylistImport.h"

#include <openssl/evp.h>

namespace folvia {

namespace {

// Empty when the digest call fails; otherwise two characters per byte, high half first, so 0x3F
// becomes "3f".
std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

}

// A missing identity counts the same as an empty one. The result is stored with the playlist and
// compared at the next import, so changing this layout makes unchanged sources look changed.
std::string PlaylistImport::contentHash() const
{
    std::string text = name;
    for (const auto& entry : entries) {
        text += '\n';
        text += entry.musicAppID.value_or("") + '\x1F' + entry.audioID.value_or("") + '\x1F' + entry.fileMD5.value_or("") + '\x1F' + entry.path + '\x1F' + entry.artist + '\x1F' + entry.title;
    }
    return md5Hex(text);
}

std::string playlistImportOutcomeWord(PlaylistImportOutcome outcome)
{
    switch (outcome) {
    case PlaylistImportOutcome::new_:
        return "new";
    case PlaylistImportOutcome::updated:
        return "updated";
    case PlaylistImportOutcome::unchanged:
        return "unchanged";
    case PlaylistImportOutcome::kept:
        return "kept";
    case PlaylistImportOutcome::dismissed:
        return "dismissed";
    }
    return "new";
}

}
