#pragma once

#include "import/Quarantine.h"
#include "store/LibraryStore.h"
#include "sync/ManifestRules.h"
#include "sync/SyncRecords.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The phone sync's queries of the library, on the store's connection and under its lock.
// Every one may throw SQLiteError.
namespace folvia {

// ---- Manifests ---------------------------------------------------------------------------

// A new manifest with no rules; returns its id. The name is taken as given.
int64_t createManifest(LibraryStore& store, const std::string& name);
// Every manifest by name (letter case of A to Z ignored), with what its rules choose now.
std::vector<ManifestSummary> manifests(LibraryStore& store);
ManifestLibrary manifestLibrary(LibraryStore& store);
// The stored rules; the empty rule set for a manifest without rows.
ManifestRules manifestRules(LibraryStore& store, int64_t manifest);
void renameManifest(LibraryStore& store, int64_t manifest, const std::string& name);
void deleteManifest(LibraryStore& store, int64_t manifest);
// Copies the manifest with its rules under the first free "<name> n" (n from 2), row and
// rules in one commit; none when no manifest has the id.
std::optional<int64_t> copyManifest(LibraryStore& store, int64_t manifest);
// Replaces the manifest's rules in one commit, or leaves them as they were.
void saveManifestRules(LibraryStore& store, const ManifestRules& rules, int64_t manifest);

// ---- Resolution and the phone's lookups ---------------------------------------------------

std::vector<Track> resolveTracks(LibraryStore& store, int64_t manifest);
ResolvedManifest resolveManifest(LibraryStore& store, int64_t manifest);
// The Mac playlist named like the phone's (trimmed of spaces and tabs, letter case ignored)
// holding exactly these songs in this order, named by the link's form of their audio IDs.
std::optional<int64_t> playlistID(LibraryStore& store, const std::string& name,
                                  const std::vector<std::string>& audioIDs);
std::optional<int64_t> playlistID(LibraryStore& store, const std::string& uuid);
// The song a phone asks for by the link's form of an audio ID: the song with exactly that ID,
// else the first of its audio family.
std::optional<Track> trackForTransfer(LibraryStore& store, const std::string& audioID);

// ---- Sync records -----------------------------------------------------------------------

std::optional<LastSync> lastSync(LibraryStore& store, const std::string& phoneID);
void recordSync(LibraryStore& store, const std::string& phoneID, const std::string& manifest, int songs);

// What a sync of the manifest would do to the phone that made `report`.
SyncPreview previewSync(LibraryStore& store, int64_t manifest, const PhoneReport& report);

// ---- Quarantine ---------------------------------------------------------------------------

// Every quarantined song by artist, album, title.
std::vector<QuarantinedSong> quarantined(LibraryStore& store);
// Records a song set aside as `file` in the ".Quarantine" folder; returns its row id.
int64_t addQuarantined(LibraryStore& store, const std::string& file, const PhoneReport::Song& song,
                       const std::string& fromPhone);

}
