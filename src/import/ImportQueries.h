#pragma once

#include "audiofiles/AudioTags.h"
#include "store/LibraryStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The import's queries of the library, on the store's connection and under its lock.
namespace folvia {

// Remembered deleted audio of one audio family.
struct DeletedAudio {
    std::string audioID;
    bool waiting = false;  // its deleted song can still be put back
    std::optional<std::string> album;
    std::optional<std::string> groupArtist;
    bool operator==(const DeletedAudio&) const = default;
};

// Whether the library already has the file as it is now (same size, modified within a
// second); with `includingDeleted`, deleted songs' files count too.
bool isKnown(LibraryStore& store, const LibraryStore::SourceRecord& source, bool includingDeleted);
// Whether a song in the library came from the file as it is now, whatever way it was brought
// in (a folder, a drop, the Music app …); deleted songs' files don't count.
bool isInLibrary(LibraryStore& store, const LibraryStore::SourceRecord& source);
// The songs of the audio family of `withAudio`.
std::vector<Track> songs(LibraryStore& store, const std::string& withAudio);

// A song of an audio family, as far as an import compares and names it: a family can hold a
// song per album, read again for each new file of its audio.
struct FamilySong {
    int64_t id = 0;
    std::string audioID;
    std::string storePath;
    std::string title;
    std::string artist;
    std::string album;
    std::string groupArtist;
    bool operator==(const FamilySong&) const = default;
};
// The same songs as songs(), in the same order.
std::vector<FamilySong> familySongs(LibraryStore& store, const std::string& withAudio);
std::optional<int64_t> duplicateKeeper(LibraryStore& store, const std::string& audioFamily);

// What the library held of an audio family when `lastSong` was its newest song: the albums of
// the family's songs up to that one, and whether a duplicate decision or remembered deleted
// audio speaks for the family on any album. Songs added since are left out.
struct FamilyAlbums {
    std::vector<std::string> albums;
    bool anyAlbum = false;
};
FamilyAlbums familyAlbums(LibraryStore& store, const std::string& family, int64_t lastSong);
// The row id of the library's newest song; 0 when it has none.
int64_t lastSongID(LibraryStore& store);
std::vector<DeletedAudio> deletedAudio(LibraryStore& store, const std::string& family);
// The family's base ID when no song, deleted song or decision has it, nor `alsoTaken` names,
// else the first free "<family>#<n>" from 2 on.
std::string freeAudioID(LibraryStore& store, const std::string& family, const std::set<std::string>& alsoTaken = {});
// The same for a caller that knows the family's songs: the IDs that deleted songs, remembered
// deleted audio and duplicate decisions hold, and the first ID that `taken` doesn't claim.
std::set<std::string> familyIDsBesideSongs(LibraryStore& store, const std::string& family);
std::string firstFreeAudioID(const std::string& family, const std::function<bool(const std::string&)>& taken);

// Records where a song was found, replacing what an earlier finding of that file said.
void recordSource(LibraryStore& store, const LibraryStore::SourceRecord& source, int64_t trackID);

// Saved fixes: the tags with every matching saved fix applied, or none when no fix changes the
// artist, album artist, album or genre. Reads the edits table afresh each call.
std::optional<AudioTags> applyRules(LibraryStore& store, const AudioTags& tags, bool compilation);
// The same in two steps, for a caller that applies the fixes to many files: the saved fixes,
// newest first, then the tags with them applied.
struct SavedFix {
    std::string field;
    std::string scope;
    std::string match;
    std::string value;
};
std::vector<SavedFix> savedFixes(LibraryStore& store);
std::optional<AudioTags> applyRules(const std::vector<SavedFix>& fixes, const AudioTags& tags, bool compilation);

// Quarantine: drops the rows in one commit; on a failure none of them is dropped and the
// error is thrown. No file is touched.
void removeQuarantined(LibraryStore& store, const std::set<int64_t>& ids);

}
