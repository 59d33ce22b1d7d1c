#pragma once

#include "audiofiles/AudioTags.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folvia {

// The longest prefix of `text` (UTF-8) made of whole user-perceived characters whose UTF-8
// form is at most `limit` bytes. A limit of 0 or less gives "".
std::string prefixUTF8Bytes(std::string_view text, int limit);

// A store path that would lead out of the music folder (absolute, empty, or with an empty, "."
// or ".." component). Paths come from the library file and from peers; neither is trusted to
// name a place inside the folder, so such a path is refused before any file is touched.
class StorePathError : public std::runtime_error {
public:
    explicit StorePathError(const std::string& storePath);
};

// The music folder and the rules by which a song file gets its place in it:
// Filed Under artist / album / [disc-]NN title.ext, each component one safe name.
// A plain value: it creates no folders and moves no files.
struct MusicStore {
    std::filesystem::path root;

    // The music folder the app uses (~/Music/Folvia), computed once.
    static const MusicStore& standard();

    // One safe path component made from `name`: no "/" or ":", no control characters, no
    // leading or trailing dots or white space, precomposed, at most 100 characters and
    // 200 UTF-8 bytes; so never "." or "..". `fallback` (unchanged) when nothing usable is left.
    static std::string component(std::string_view name, std::string_view fallback);

    // The store path of a song with these names and numbers, relative to the music folder.
    static std::string relativePath(std::string_view title, std::string_view album,
                                    std::optional<int> trackNumber, std::optional<int> discNumber,
                                    std::string_view groupArtist, std::string_view ext);

    // The same from a song's tags.
    static std::string relativePath(const AudioTags& tags, std::string_view groupArtist, std::string_view ext)
    {
        return relativePath(tags.title, tags.album, tags.trackNumber, tags.discNumber, groupArtist, ext);
    }

    // The wanted path when `taken` says no and nothing lies there in the music folder, else the
    // first of "<path without extension> N.<extension>" for N = 2, 3, … that passes both tests.
    // `taken` is asked first; the file check is made only when it says no. Its exceptions pass
    // through unchanged. Nothing is reserved: the answer is free only at the moment it is given.
    // Throws StorePathError for a wanted path that is no store path.
    std::string uniquePath(const std::string& wanted, const std::function<bool(const std::string&)>& taken) const;

    // The place a deleted song's file waits in: ".Deleted/" + its store path, made unique
    // against existing files only. Throws StorePathError for a path that is no store path.
    std::string deletedPath(const std::string& storePath) const;

    // True for a relative path whose components are all names: none empty, "." or "..", and no
    // NUL. Only such a path stays inside the music folder when joined to it.
    static bool isStorePath(std::string_view storePath);

    // The file at `storePath` in the music folder. The one place a store path is joined to the
    // folder: throws StorePathError for a path that is no store path, so nothing outside the
    // folder is ever read, moved or served on the word of the library or a peer.
    std::filesystem::path url(const std::string& storePath) const;
    // The same, or nothing for a refused path: for views and servers that show or serve what
    // they can and pass over the rest.
    std::optional<std::filesystem::path> file(const std::string& storePath) const;

    bool operator==(const MusicStore&) const = default;

private:
    bool existsInFolder(const std::string& storePath) const;
};

}
