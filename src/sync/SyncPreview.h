#pragma once

#include "sync/SyncRecords.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace folvia {

// The bytes a phone must keep free after a sync (decimal, not 500 MiB).
inline constexpr int64_t syncReserve = 500'000'000;

// Which of the phone songs the library has never had (neither the audio family nor the file).
using NotHere = std::function<std::vector<PhoneReport::Song>(const std::vector<PhoneReport::Song>&)>;

// The preview of a resolved manifest against a phone's report. Songs are matched by the link's
// form of their audio IDs, copies compared by their whole-file MD5.
SyncPreview makePreview(ResolvedManifest manifest, const PhoneReport& report, const NotHere& notHere);

// The phone's free bytes after the sync: what it has, plus what goes, minus what comes, minus
// what each updated song grows by (a Mac copy with a cover added is bigger than the phone's).
int64_t freeAfterSync(const SyncPreview& preview, const PhoneReport& report);

// Whether that leaves the reserve free.
inline bool syncFits(int64_t freeAfter)
{
    return freeAfter >= syncReserve;
}

}
