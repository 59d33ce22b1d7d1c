/*
 * Compares a resolved manifest with a phone's report to sort songs into those to remove, add,
 * update or keep, then works out the free space that would leave. Both functions look up phone
 * songs through the same first-per-audio-ID map, so a size is taken from the copy whose MD5 was
 * compared.
 */
#include "sync/SyncPreview.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace folvia {

namespace {

__extension__ typedef __int128 Wide;

// The first song of each audio ID on the phone, in the link's form.
std::map<std::string, const PhoneReport::Song*> firstByAudio(const PhoneReport& report)
{
    // The pointers lead into the report's songs, so the map must not outlive the report.
    std::map<std::string, const PhoneReport::Song*> first;
    for (const auto& song : report.songs) {
        if (song.audioID)
            first.try_emplace(linkAudioID(*song.audioID), &song);
    }
    return first;
}

}

SyncPreview makePreview(ResolvedManifest manifest, const PhoneReport& report, const NotHere& notHere)
{
    SyncPreview preview;
    std::set<std::string> wanted;
    for (const auto& track : manifest.tracks)
        wanted.insert(linkAudioID(track.audioID));

    for (const auto& song : report.songs) {
        if (!song.audioID || !wanted.contains(linkAudioID(*song.audioID)))
            preview.remove.push_back(song);
    }
    // Salvage is picked from the songs to be removed, and is empty when no callback is given.
    preview.salvage = notHere ? notHere(preview.remove) : std::vector<PhoneReport::Song>{};

    const auto phone = firstByAudio(report);
    for (const auto& track : manifest.tracks) {
        auto onPhone = phone.find(linkAudioID(track.audioID));
        if (onPhone == phone.end())
            preview.add.push_back(track);
        else if (track.fileMD5 && *track.fileMD5 != onPhone->second->md5)
            preview.update.push_back(track);
    }
    // Ten songs on the phone with two to remove and one to update leave seven kept.
    preview.keep = int(report.songs.size()) - int(preview.remove.size()) - int(preview.update.size());
    preview.manifest = std::move(manifest);
    return preview;
}

int64_t freeAfterSync(const SyncPreview& preview, const PhoneReport& report)
{
    // Wide enough that sizes a phone reports, however large, cannot overflow the sum.
    Wide after = report.freeBytes;
    for (const auto& song : preview.remove)
        after += song.size;
    for (const auto& track : preview.add)
        after -= track.size;
    const auto phone = firstByAudio(report);
    // An update from 8 MB to 9 MB takes 1 MB; one that shrinks frees nothing here, which keeps the
    // estimate cautious.
    for (const auto& track : preview.update) {
        auto onPhone = phone.find(linkAudioID(track.audioID));
        const int64_t old = onPhone == phone.end() ? 0 : onPhone->second->size;
        if (track.size > old)
            after -= Wide(track.size) - old;
    }
    const Wide lowest = std::numeric_limits<int64_t>::min();
    const Wide highest = std::numeric_limits<int64_t>::max();
    return int64_t(std::clamp(after, lowest, highest));
}

}
