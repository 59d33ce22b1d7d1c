/*
 * Rearranges MP4 files so that the index (moov) comes before the media data (mdat), and shrinks
 * 64-bit media headers to 32-bit ones. writeIndexFirst() lists the top-level atoms, gets the new
 * index from its caller, shifts the chunk offsets in it and then writes the atoms in their new
 * order. Relocation supplies both the order and the old-to-new offsets, so the two have to agree.
 * Narrowing keeps an atom's total size, which is why it needs no offset changes and can also be
 * done in place.
 */
#include "audiofiles/FastStart.h"

#include "audiofiles/SongFile.h"
#include "bytes/Bytes.h"
#include "bytes/Mp4Atoms.h"
#include "bytes/ReadFile.h"
#include "platform/Log.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace folvia::FastStart {

namespace {

// Bounds the index before it is read into memory, and again after the caller has changed it.
constexpr uint64_t largestIndex = 0x3FFFFFF;
constexpr uint64_t wideLimit = uint64_t(1) << 32;

// Atoms whose children patchOffsets() looks into; the chunk offset tables lie below trak, mdia,
// minf and stbl.
const std::set<std::string>& containers()
{
    static const std::set<std::string> types = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
    return types;
}

// Eight of the 16 header bytes go to the free atom, so it is the size less 8 that must fit 32
// bits.
bool isNarrowable(const Atom& atom)
{
    return atom.type == "mdat" && atom.header == 16 && atom.size - 8 < wideLimit;
}

// Fills the same 16 bytes with an empty 8-byte free atom and an 8-byte mdat header, so the media
// bytes don't move. An atom of 1016 bytes, 1000 of them media, becomes a free atom of 8 and an
// mdat of 1008.
std::string narrowHeader(uint64_t size)
{
    std::string header(16, '\0');
    bytes::putBE32(header, 0, 8);
    header.replace(4, 4, "free");
    bytes::putBE32(header, 8, uint32_t(size - 8));
    header.replace(12, 4, "mdat");
    return header;
}

// Where each old file offset lands in the copy. Offsets are moved with the top-level atom that
// holds them, so media data that stays behind the old index (a file laid out media, index,
// media) keeps its offsets while media data ahead of it moves by the index's size.
class Relocation {
public:
    // Walks the atoms in the sequence order() gives, adding up sizes; a change to one must be made
    // in the other. With ftyp (32 bytes), mdat (1000) and moov (200), and a new index of 210, ftyp
    // stays at 0, the index takes 32 to 241 and mdat moves from 32 to 242.
    Relocation(const std::vector<Atom>& atoms, size_t index, uint64_t newIndexSize)
    {
        size_t firstMdat = firstOf(atoms, "mdat");
        uint64_t at = 0;
        auto place = [&](size_t i) {
            moves_.push_back({atoms[i].offset, at});
            at += atoms[i].size;
        };
        for (size_t i = 0; i < firstMdat; ++i)
            if (i != index)
                place(i);
        at += newIndexSize;
        for (size_t i = firstMdat; i < atoms.size(); ++i)
            if (i != index)
                place(i);
        // map() does a binary search by old offset, but the atoms were placed in their new order.
        std::sort(moves_.begin(), moves_.end());
    }

    // The order atoms are written in: those before the first media data, the index, the rest.
    static std::vector<size_t> order(const std::vector<Atom>& atoms, size_t index)
    {
        size_t firstMdat = firstOf(atoms, "mdat");
        std::vector<size_t> out;
        for (size_t i = 0; i < firstMdat; ++i)
            if (i != index)
                out.push_back(i);
        out.push_back(index);
        for (size_t i = firstMdat; i < atoms.size(); ++i)
            if (i != index)
                out.push_back(i);
        return out;
    }

    uint64_t map(uint64_t old) const
    {
        // UINT64_MAX makes an offset equal to an atom's start count as inside that atom. The entry
        // before the result is the last atom starting at or before the offset: with mdat moved
        // from 32 to 242, offset 40 gives 250.
        auto after = std::upper_bound(moves_.begin(), moves_.end(), std::pair<uint64_t, uint64_t>(old, UINT64_MAX));
        if (after == moves_.begin())
            return old;
        --after;
        return old - after->first + after->second;
    }

    // Gives the number of atoms when none has the type; callers test for that value.
    static size_t firstOf(const std::vector<Atom>& atoms, const std::string& type)
    {
        auto it = std::find_if(atoms.begin(), atoms.end(), [&](const Atom& a) { return a.type == type; });
        return size_t(it - atoms.begin());
    }

private:
    std::vector<std::pair<uint64_t, uint64_t>> moves_;  // old offset, new offset
};

// Moves the chunk offsets of the index's atoms in [from, to) with the media data they point into.
// The index is walked through the bounded atom reader; an atom that does not fit its parent,
// or a table that claims more entries than it holds, refuses the file.
void patchOffsets(std::string& index, uint64_t from, uint64_t to, const Relocation& relocation)
{
    // The view stays valid while the index is patched, because entries are overwritten at their
    // own width and the string never changes length.
    const bytes::ByteSpan view = bytes::asBytes(index);
    auto end = bytes::walkMp4Atoms(view, from, to, [&](const bytes::Mp4Atom& a) {
        if (!a.fitsIn(to))
            throw Failure::unreadable();
        if (a.type == "cmov")
            throw Failure::unsupported("Its index is compressed.");
        if (a.type == "stco" || a.type == "co64") {
            size_t width = a.type == "stco" ? 4 : 8;
            bytes::ByteCursor table(bytes::mp4Body(view, a));
            auto count = table.skip(4) ? table.be32() : std::nullopt;
            // Dividing the bytes left by the entry width avoids the overflow that multiplying a
            // damaged count could cause.
            if (!count || *count > table.remaining() / width)
                throw Failure::unreadable();
            // Entries start 8 bytes into the body, after 4 bytes of version and flags and the
            // 4-byte count.
            for (uint64_t e = a.bodyStart() + 8, n = 0; n < *count; ++n, e += width) {
                if (width == 4) {
                    uint64_t moved = relocation.map(*bytes::be32(view, e));
                    // Moving the index forward can push media past 4 GiB, which a 32-bit table
                    // can't express. The table is not widened, as that would change the index size
                    // the relocation was built on.
                    if (moved > 0xFFFFFFFF)
                        throw Failure::unsupported("The file is too large.");
                    bytes::putBE32(index, e, uint32_t(moved));
                } else {
                    bytes::putBE64(index, e, relocation.map(*bytes::be64(view, e)));
                }
            }
        } else if (containers().count(a.type)) {
            patchOffsets(index, a.bodyStart(), a.end(), relocation);
        }
        return true;
    });
    if (end != bytes::Mp4WalkEnd::complete)
        throw Failure::unreadable();
}

// Writes exactly atom.size bytes, narrowed or not; the offsets computed by Relocation depend on
// that.
void copy(const Atom& atom, SongFile& in, SongFile& out)
{
    uint64_t from = atom.offset;
    uint64_t count = atom.size;
    if (isNarrowable(atom)) {
        out.write(narrowHeader(atom.size));
        from += 16;
        count -= 16;
    }
    in.seek(from);
    if (out.copyFrom(in, count) != count)
        throw Failure::unreadable();
}

// Turns any failure into a logged "don't know", so the two queries below don't throw for a file
// that can't be read.
std::optional<std::vector<Atom>> tryTopLevel(const fs::path& file)
{
    try {
        auto handle = bytes::ReadFile::open(file);
        return topLevel(handle, handle.length());
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't read the top-level atoms of " + file.string());
        return std::nullopt;
    }
}

}

std::vector<Atom> topLevel(const bytes::ReadFile& file, uint64_t length)
{
    std::vector<Atom> atoms;
    auto end = bytes::walkMp4Atoms(file, 0, length, [&](const bytes::Mp4Atom& a) {
        atoms.push_back({a.type, a.offset, a.size, a.header});
        return true;
    });
    if (end != bytes::Mp4WalkEnd::complete)
        throw Failure::unreadable();
    return atoms;
}

std::optional<bool> moovIsLast(const fs::path& file)
{
    auto atoms = tryTopLevel(file);
    if (!atoms)
        return std::nullopt;
    size_t moov = Relocation::firstOf(*atoms, "moov");
    size_t mdat = Relocation::firstOf(*atoms, "mdat");
    if (moov == atoms->size() || mdat == atoms->size())
        return std::nullopt;
    return mdat < moov;
}

std::optional<bool> hasWideMdat(const fs::path& file)
{
    auto atoms = tryTopLevel(file);
    if (!atoms)
        return std::nullopt;
    return std::any_of(atoms->begin(), atoms->end(), isNarrowable);
}

void fixForSonos(const fs::path& source, const fs::path& destination)
{
    // An unknown answer doesn't equal true, so such a file takes the copying path, where
    // narrowMdatHeaders() reads the atoms again and throws if it can't.
    if (moovIsLast(source) == true) {
        rewrite(source, destination);
        return;
    }
    fs::copy_file(source, destination);
    if (narrowMdatHeaders(destination) == 0)
        throw Failure::unsupported("It doesn't need fixing.");
}

void rewrite(const fs::path& source, const fs::path& destination)
{
    writeIndexFirst(
        source, destination, [](const std::string& index) { return index; }, true);
}

void writeIndexFirst(const fs::path& source, const fs::path& destination,
                     const std::function<std::string(const std::string&)>& makeIndex, bool refuseIndexFirst)
{
    auto reader = bytes::ReadFile::open(source);
    std::vector<Atom> atoms = topLevel(reader, reader.length());
    size_t moov = Relocation::firstOf(atoms, "moov");
    size_t mdat = Relocation::firstOf(atoms, "mdat");
    if (moov == atoms.size() || mdat == atoms.size())
        throw Failure::unreadable();
    if (refuseIndexFirst && moov < mdat)
        throw Failure::unsupported("Its index is already at the front.");
    // Fragments locate their media through their own moof atoms, which patchOffsets() doesn't
    // adjust.
    if (std::any_of(atoms.begin(), atoms.end(), [](const Atom& a) { return a.type == "moof"; }))
        throw Failure::unsupported("It's a fragmented movie.");
    if (atoms[moov].size > largestIndex)
        throw Failure::unsupported("Its index is too large.");

    bytes::Bytes oldBytes = reader.read(atoms[moov].offset, size_t(atoms[moov].size));
    if (oldBytes.size() < atoms[moov].size)
        throw Failure::unreadable();
    std::string index = makeIndex(std::string(oldBytes.begin(), oldBytes.end()));
    if (index.size() > largestIndex)
        throw Failure::unsupported("Its index is too large.");
    // An index whose size field says "to the end of the file" would swallow the media data
    // placed after it: it gets its real size.
    if (bytes::be32(bytes::asBytes(index), 0) == 0u)
        bytes::putBE32(index, 0, uint32_t(index.size()));
    // A size field of 1 means that a 64-bit size follows, so the children start at 16 rather than
    // 8. The patching must come after makeIndex and the size repair, since the distance the media
    // moves depends on the final index length.
    size_t indexHeader = bytes::be32(bytes::asBytes(index), 0) == 1u ? 16 : 8;
    patchOffsets(index, indexHeader, index.size(), Relocation(atoms, moov, index.size()));

    SongFile in(source, SongFile::Mode::read);
    SongFile out(destination, SongFile::Mode::replace);
    for (size_t i : Relocation::order(atoms, moov)) {
        if (i == moov)
            out.write(index);
        else
            copy(atoms[i], in, out);
    }
    out.sync();
}

int narrowMdatHeaders(const fs::path& file)
{
    // The list is read in full and the reader closed before the file is opened for writing. It
    // stays correct during the loop because narrowing moves no atom.
    std::vector<Atom> atoms;
    {
        auto reader = bytes::ReadFile::open(file);
        atoms = topLevel(reader, reader.length());
    }
    SongFile out(file, SongFile::Mode::readWrite);
    int narrowed = 0;
    for (const Atom& atom : atoms) {
        if (!isNarrowable(atom))
            continue;
        out.seek(atom.offset);
        out.write(narrowHeader(atom.size));
        ++narrowed;
    }
    out.sync();
    return narrowed;
}

}
