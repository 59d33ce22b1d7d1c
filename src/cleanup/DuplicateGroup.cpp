/*
 * Ranks copies of a song to choose the one to keep, and sorts songs of one album into sets of
 * copies. copiesOnOneAlbum compares songs in pairs through sameSong and joins the matches; it
 * doesn't check artist, title or album, so its input must already share those keys. Keeper
 * questions go through keeperIndex, so the copy kept and the copies removable by default follow
 * one ranking. Nothing is remembered between calls.
 */
#include "cleanup/DuplicateGroup.h"

#include "store/LibraryText.h"
#include "store/NameKey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

namespace folvia {

namespace {

// Whether `candidate` replaces `best` as the copy to keep.
bool beats(const Track& candidate, const Track& best)
{
    const bool candidateLossless = DuplicateGroup::isLosslessFormat(candidate.format);
    const bool bestLossless = DuplicateGroup::isLosslessFormat(best.format);
    if (candidateLossless != bestLossless)
        return candidateLossless;
    if (candidate.bitrate != best.bitrate)
        return candidate.bitrate > best.bitrate;
    // A strict comparison: with equal dates the candidate doesn't win, so a full tie stays with
    // the copy met first.
    return candidate.dateAdded < best.dateAdded;
}

// Two songs of one song key on one album are one song when their numbers and lengths say so.
// Two different track numbers on one disc are two songs, however close their lengths (an
// "Interlude" as track 4 and track 9).
bool sameSong(const Track& a, const Track& b)
{
    const double d = std::abs(a.duration - b.duration);
    // A missing disc number counts as disc 1, so a song without one still compares with songs
    // numbered on disc 1.
    const bool sameDisc = a.discNumber.value_or(1) == b.discNumber.value_or(1);
    if (a.trackNumber && b.trackNumber) {
        // The wider limit is a tenth of the longer song: 200 s and 215 s pass as track 3 of one
        // disc (15 ≤ 21.5), but on different discs they fail the 2-second limit.
        if (*a.trackNumber == *b.trackNumber)
            return d <= 2 || (sameDisc && d <= 0.1 * std::max(a.duration, b.duration));
        if (sameDisc)
            return false;
    }
    return d <= 2;
}

}

bool DuplicateGroup::isLosslessFormat(const std::string& format)
{
    std::string upper = format;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return upper == "ALAC" || upper == "FLAC" || upper == "WAV" || upper == "AIFF" || upper == "PCM";
}

size_t DuplicateGroup::keeperIndex(const std::vector<const Track*>& tracks)
{
    size_t best = 0;
    for (size_t i = 1; i < tracks.size(); ++i) {
        if (beats(*tracks[i], *tracks[best]))
            best = i;
    }
    return best;
}

std::string DuplicateGroup::matchKey(const std::string& name)
{
    std::string key = nameKey(name);
    // A name that is itself empty keeps the empty key, so empty names do match each other.
    if (key.empty() && !name.empty())
        return "\x1E" + LibraryText::composed(name);
    return key;
}

std::string DuplicateGroup::id() const
{
    std::vector<std::string> ids;
    for (const Copy& copy : copies)
        ids.push_back(copy.track.audioID);
    // Sorting makes the key independent of the order of the copies, so a stored dismissal still
    // fits when they are listed differently.
    std::sort(ids.begin(), ids.end());
    std::string key;
    for (size_t i = 0; i < ids.size(); ++i)
        key += (i == 0 ? "" : "\x1F") + ids[i];
    return key;
}

std::string DuplicateGroup::artist() const
{
    if (copies.empty())
        return {};
    const Track& first = copies.front().track;
    return first.artist.empty() ? first.groupArtist : first.artist;
}

std::optional<DuplicateGroup::Copy> DuplicateGroup::keeper() const
{
    if (copies.empty())
        return std::nullopt;
    std::vector<const Track*> tracks;
    for (const Copy& copy : copies)
        tracks.push_back(&copy.track);
    return copies[keeperIndex(tracks)];
}

bool DuplicateGroup::onOneAlbum() const
{
    std::set<std::string> keys;
    for (const Copy& copy : copies)
        keys.insert(albumKey(copy));
    // An empty group yields no keys and so counts as not on one album.
    return keys.size() == 1;
}

bool DuplicateGroup::hasRemovable() const
{
    return std::any_of(copies.begin(), copies.end(), [&](const Copy& copy) { return removedByDefault(copy); });
}

bool DuplicateGroup::removedByDefault(const Copy& copy) const
{
    const std::optional<Copy> kept = keeper();
    return kept && kept->track.id != copy.track.id && albumKey(*kept) == albumKey(copy);
}

std::vector<std::vector<Track>> DuplicateGroup::copiesOnOneAlbum(const std::vector<Track>& tracks)
{
    std::vector<size_t> parent(tracks.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i];
        return i;
    };
    // The numbered places (disc to track) each set holds: two sets that hold two tracks of one
    // disc stay apart even when a song without a number matches both.
    std::vector<std::map<int, int>> positions(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].trackNumber)
            positions[i][tracks[i].discNumber.value_or(1)] = *tracks[i].trackNumber;
    }
    auto clash = [&](size_t ri, size_t rj) {
        for (const auto& [disc, track] : positions[rj]) {
            auto found = positions[ri].find(disc);
            if (found != positions[ri].end() && found->second != track)
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < tracks.size(); ++i) {
        for (size_t j = i + 1; j < tracks.size(); ++j) {
            if (!sameSong(tracks[i], tracks[j]))
                continue;
            const size_t ri = root(i);
            const size_t rj = root(j);
            // Take 200 s as track 4, 201 s without a number and 202 s as track 9. The second joins
            // the first; the third matches the second, but disc 1 would then hold both 4 and 9, so
            // it stays alone.
            if (ri == rj || clash(ri, rj))
                continue;
            parent[rj] = ri;
            // For a disc both sets hold, insert keeps the entry already there; the clash check has
            // made sure the two are equal.
            positions[ri].insert(positions[rj].begin(), positions[rj].end());
        }
    }

    std::vector<std::vector<Track>> groups;
    std::vector<long> groupOfRoot(tracks.size(), -1);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const size_t r = root(i);
        // A root can have a higher index than other members of its set, so a group gets its number
        // at the first member met. That keeps the groups in input order.
        if (groupOfRoot[r] < 0) {
            groupOfRoot[r] = long(groups.size());
            groups.emplace_back();
        }
        groups[size_t(groupOfRoot[r])].push_back(tracks[i]);
    }
    for (auto& group : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [](const Track& a, const Track& b) { return a.duration < b.duration; });
    }
    return groups;
}

}
