/*
 * Turns an artist and album into a fixed file name, by joining and normalizing the two and hashing
 * the result with MD5.
 */
#include "art/AlbumArtFile.h"

#include <QString>

#include <openssl/evp.h>

#include <cstdio>

namespace folvia {

std::string md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // Stays empty when the digest cannot be made.
    std::string hex;
    if (EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, &length) == 1) {
        char pair[3];
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", digest[i]);
            hex += pair;
        }
    }
    return hex;
}

std::filesystem::path albumArtFile(const std::filesystem::path& folder, const std::string& artist,
                                   const std::string& album)
{
    // Without this step an "é" stored as one code point and one stored as "e" plus an accent would
    // name two files.
    const QByteArray name = QString::fromStdString(artist + "\x1F" + album)
                                .normalized(QString::NormalizationForm_C)
                                .toUtf8();
    return folder / md5Hex(std::string_view(name.constData(), size_t(name.size())));
}
}
