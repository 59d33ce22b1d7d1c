/*
 * Rewrites the metadata inside an MP4 "moov" atom and carries its other atoms over. readIndex
 * turns the bytes into an Index of metadata atoms and their items, Editor changes those lists, and
 * serializeIndex walks the same atoms again to build the new bytes. The Index refers to the input
 * string and its atoms are offsets into it, so that string must outlive the edit. write hands
 * editedIndex to FastStart as a callback, works on a temporary copy and replaces the song last.
 */
#include "audiofiles/MP4Writer.h"

#include "audiofiles/FastStart.h"
#include "audiofiles/SongFile.h"
#include "audiofiles/TagWriter.h"
#include "bytes/Bytes.h"
#include "bytes/Mp4Atoms.h"

#include <algorithm>
#include <optional>

namespace fs = std::filesystem;

namespace folvia::MP4Tags {

namespace {

const std::string iTunes = "itsk/";
const std::string quickTime = "mdta/";
const std::string userData = "udta/";

using Child = bytes::Mp4Atom;

TagWriterError damaged()
{
    return TagWriterError::malformed("metadata atoms that run past their parent");
}

// Lists the atoms lying side by side between two offsets, without descending into them. A walk
// that ends early throws, so no edit is built on a partial list.
std::vector<Child> childrenOf(const std::string& bytes, size_t from, size_t to)
{
    std::vector<Child> children;
    auto end = bytes::walkMp4Atoms(bytes::asBytes(bytes), from, to, [&](const bytes::Mp4Atom& a) {
        children.push_back(a);
        return true;
    });
    if (end != bytes::Mp4WalkEnd::complete)
        throw damaged();
    return children;
}

// The size field counts its own 8 header bytes: a 4-byte body gives a size of 12. The type has to
// be exactly four bytes.
std::string atom(const std::string& type, const std::string& body)
{
    std::string out;
    bytes::appendBE32(out, uint32_t(body.size() + 8));
    return out + type + body;
}

// An atom as stored, except that one whose size field says "to the end of its parent" gets
// its real size: the edited index may place atoms after it, which it would otherwise swallow.
std::string raw(const std::string& bytes, const Child& c)
{
    std::string atom = bytes.substr(c.offset, c.size);
    if (c.toEnd)
        bytes::putBE32(atom, 0, uint32_t(c.size));
    return atom;
}

// A metadata atom and the items it holds after editing.
struct Meta {
    std::optional<Child> box;  // none for the iTunes metadata the edit creates
    size_t prefix = 0;         // 4 when it carries version and flags
    bool quickTime = false;    // items keyed through a "keys" atom
    // In a QuickTime list items[i] and keyNamespaces[i] belong together, so erasing one means
    // erasing the other.
    std::vector<Item> items;
    std::vector<std::string> keyNamespaces;  // per item of a QuickTime list
};

struct Index {
    const std::string& bytes;
    std::vector<Child> moov;
    std::vector<Meta> metas;
    // Position in metas of the list that receives new items; readIndex makes it point at an
    // existing entry.
    size_t iTunesMeta = 0;
    // Types of the atoms serializeIndex leaves out of the first "udta".
    std::vector<std::string> removedUserData;
};

Meta readMeta(const std::string& bytes, const Child& box)
{
    Meta meta;
    meta.box = box;
    // iTunes writes "meta" with version and flags; QuickTime's own form has none.
    const bytes::ByteSpan view = bytes::asBytes(bytes);
    // Without version and flags the body starts with the handler atom, whose type follows its 4
    // size bytes. With them, "hdlr" would sit at 8 instead, so a miss at 4 means a prefix.
    meta.prefix = bytes::hasAt(bytes::mp4Body(view, box), 4, "hdlr") ? 0 : 4;
    if (box.bodyStart() + meta.prefix > box.end())
        throw damaged();
    std::vector<Child> children = childrenOf(bytes, box.bodyStart() + meta.prefix, box.end());
    for (const Child& c : children)
        if (c.type == "hdlr")
            meta.quickTime = bytes::hasAt(bytes::mp4Body(view, c), 8, "mdta");

    // Items refer to keys by number, so the whole key table is read first, wherever it lies among
    // the children.
    std::vector<std::pair<std::string, std::string>> keys;  // namespace, name
    for (const Child& c : children) {
        if (c.type != "keys")
            continue;
        bytes::ByteCursor entry(bytes::mp4Body(view, c));
        auto count = entry.skip(4) ? entry.be32() : std::nullopt;
        if (!count)
            throw damaged();
        for (uint32_t n = *count; n > 0; --n) {
            // An entry's size includes its own 4 bytes and the 4 of the namespace, so 8 means an
            // empty name and anything less is damage.
            auto size = entry.be32();
            auto space = size && *size >= 8 ? entry.take(4) : std::nullopt;
            auto name = space ? entry.take(*size - 8) : std::nullopt;
            if (!name)
                throw damaged();
            keys.emplace_back(bytes::asText(*space), bytes::asText(*name));
        }
    }
    for (const Child& c : children) {
        if (c.type != "ilst")
            continue;
        for (const Child& item : childrenOf(bytes, c.bodyStart(), c.end())) {
            if (!meta.quickTime) {
                meta.items.push_back({iTunes + item.type, raw(bytes, item)});
                continue;
            }
            // A QuickTime item's type field holds a key number counted from 1: the value 2 selects
            // keys[1], and 0 is refused.
            uint32_t key = *bytes::be32(view, item.offset + 4);
            if (key < 1 || key > keys.size())
                throw TagWriterError::malformed("a metadata item without its key");
            // The identifier leaves the namespace out, so it is kept alongside for writing the key
            // table back.
            meta.items.push_back({quickTime + keys[key - 1].second, raw(bytes, item)});
            meta.keyNamespaces.push_back(keys[key - 1].first);
        }
        // Only the first list is read; serializeMeta puts the edited list in its place.
        break;
    }
    return meta;
}

Index readIndex(const std::string& bytes)
{
    Index index{bytes, {}, {}, 0, {}};
    // A size field of 1 means that a 64-bit size follows the type, which makes the header 16 bytes
    // long.
    size_t header = bytes::be32(bytes::asBytes(bytes), 0) == 1u ? 16 : 8;
    index.moov = childrenOf(bytes, header, bytes.size());
    std::optional<size_t> iTunesMeta;
    auto add = [&](const Child& box) {
        index.metas.push_back(readMeta(bytes, box));
        // The first metadata atom that isn't QuickTime's becomes the target for new items.
        if (!index.metas.back().quickTime && !iTunesMeta)
            iTunesMeta = index.metas.size() - 1;
    };
    bool seenUserData = false;
    for (const Child& c : index.moov) {
        if (c.type == "meta")
            add(c);
        // Only the first "udta" is opened. serializeIndex follows the same rule, which is why each
        // "meta" it meets has an entry in metas.
        if (c.type == "udta" && !seenUserData) {
            seenUserData = true;
            for (const Child& u : childrenOf(bytes, c.bodyStart(), c.end()))
                if (u.type == "meta")
                    add(u);
        }
    }
    // A placeholder without a box gives added items somewhere to go; it is written out only if it
    // ends up holding some.
    if (!iTunesMeta) {
        index.metas.push_back(Meta{});
        iTunesMeta = index.metas.size() - 1;
    }
    index.iTunesMeta = *iTunesMeta;
    return index;
}

// The value bytes of an item's first "data" atom.
std::optional<std::string> valueOf(const std::string& itemAtom)
{
    // A "data" body opens with 4 bytes of type and 4 of locale, then the value: a 24-byte atom
    // with an 8-byte header holds 24 - 8 - 8 = 8 value bytes.
    for (const Child& c : childrenOf(itemAtom, 8, itemAtom.size()))
        if (c.type == "data" && c.size >= c.header + 8)
            return itemAtom.substr(c.bodyStart() + 8, c.end() - c.bodyStart() - 8);
    return std::nullopt;
}

// Wraps the value in a "data" atom inside the item atom: one value byte makes a 17-byte "data"
// atom and a 25-byte item.
std::string itemAtom(const std::string& type, uint32_t dataType, const std::string& value)
{
    std::string data;
    bytes::appendBE32(data, dataType);
    bytes::appendBE32(data, 0);
    return atom(type, atom("data", data + value));
}

constexpr uint32_t utf8Type = 1;
constexpr uint32_t implicitType = 0;
constexpr uint32_t jpegType = 13;
constexpr uint32_t pngType = 14;

// Changes only the lists in the Index it refers to; the bytes stay untouched until serializeIndex
// builds new ones.
class Editor {
public:
    explicit Editor(Index& index) : index_(index) {}

    void remove(const std::vector<std::string>& identifiers)
    {
        for (Meta& meta : index_.metas) {
            // Goes backwards so that an erase shifts only items already visited.
            for (size_t i = meta.items.size(); i-- > 0;) {
                if (std::find(identifiers.begin(), identifiers.end(), meta.items[i].identifier) == identifiers.end())
                    continue;
                meta.items.erase(meta.items.begin() + std::ptrdiff_t(i));
                if (meta.quickTime)
                    meta.keyNamespaces.erase(meta.keyNamespaces.begin() + std::ptrdiff_t(i));
            }
        }
        // User-data atoms aren't read as items, so their types are noted for serializeIndex to
        // skip: "udta/\xA9nam" is noted as "\xA9nam".
        for (const std::string& id : identifiers)
            if (id.compare(0, userData.size(), userData) == 0)
                index_.removedUserData.push_back(id.substr(userData.size()));
    }

    void add(const std::string& type, uint32_t dataType, const std::string& value)
    {
        index_.metas[index_.iTunesMeta].items.push_back({iTunes + type, itemAtom(type, dataType, value)});
    }

    std::optional<std::string> firstValue(const std::string& identifier) const
    {
        for (const Item& item : index_.metas[index_.iTunesMeta].items)
            if (item.identifier == identifier)
                return valueOf(item.atom);
        return std::nullopt;
    }

    // No value leaves the field alone, an empty one deletes it, and any other replaces it. The
    // identifiers in `also` go in both of the latter cases, so no older copy of the field
    // contradicts the new one.
    void text(const std::optional<std::string>& value, const std::string& type, std::vector<std::string> also)
    {
        if (!value)
            return;
        also.push_back(iTunes + type);
        remove(also);
        if (!value->empty())
            add(type, utf8Type, *value);
    }

    // No value leaves the item alone and one below 1 deletes it. `length` must be at least 6,
    // because bytes up to index 5 may be set.
    void number(std::optional<int> value, const std::string& type, size_t length)
    {
        if (!value)
            return;
        // Has to be read before remove() drops the item, since the total is taken from it below.
        std::optional<std::string> old = firstValue(iTunes + type);
        remove({iTunes + type});
        if (*value < 1)
            return;
        std::string bytes(length, '\0');
        // The number is big-endian in bytes 2 and 3: 258 is stored as 1, 2.
        bytes[2] = char((*value >> 8) & 0xFF);
        bytes[3] = char(*value & 0xFF);
        // Bytes 4 and 5 hold the total, which the changes don't carry: track 5 of 12 changed to 6
        // stays "of 12".
        if (old && old->size() >= 6) {
            bytes[4] = (*old)[4];
            bytes[5] = (*old)[5];
        }
        add(type, implicitType, bytes);
    }

private:
    Index& index_;
};

std::string serializeMeta(const Index& index, const Meta& meta)
{
    const std::string& bytes = index.bytes;
    std::string ilst;
    std::string keys;
    if (meta.quickTime) {
        std::vector<std::pair<std::string, std::string>> keyList;
        // The key table is rebuilt from the items that are left, so keys of removed items
        // disappear and the rest are renumbered. Items with the same namespace and name share one
        // key.
        for (size_t i = 0; i < meta.items.size(); ++i) {
            std::pair<std::string, std::string> key{meta.keyNamespaces[i], meta.items[i].identifier.substr(quickTime.size())};
            auto found = std::find(keyList.begin(), keyList.end(), key);
            if (found == keyList.end())
                found = keyList.insert(keyList.end(), key);
            std::string item = meta.items[i].atom;
            // Overwrites the type field with the new number, counted from 1: a key added after two
            // others becomes 3.
            bytes::putBE32(item, 4, uint32_t(found - keyList.begin() + 1));
            ilst += item;
        }
        std::string body(4, '\0');
        bytes::appendBE32(body, uint32_t(keyList.size()));
        for (const auto& [space, name] : keyList) {
            bytes::appendBE32(body, uint32_t(name.size() + 8));
            body += space + name;
        }
        keys = atom("keys", body);
    } else {
        for (const Item& item : meta.items)
            ilst += item.atom;
    }
    ilst = atom("ilst", ilst);

    if (!meta.box) {
        // Handler body: 8 zero bytes, the handler type "mdir" with "appl", 8 reserved bytes and
        // the NUL of an empty name, 25 bytes in all.
        std::string hdlr(8, '\0');
        hdlr += "mdirappl";
        hdlr += std::string(9, '\0');
        return atom("meta", std::string(4, '\0') + atom("hdlr", hdlr) + ilst);
    }
    std::string body = bytes.substr(meta.box->bodyStart(), meta.prefix);
    bool wroteList = false;
    for (const Child& c : childrenOf(bytes, meta.box->bodyStart() + meta.prefix, meta.box->end())) {
        if (c.type == "ilst") {
            if (!wroteList)
                body += ilst;
            wroteList = true;
        } else if (c.type == "keys" && meta.quickTime) {
            body += keys;
        } else {
            body += raw(bytes, c);
        }
    }
    // The atom had no list of its own, so one is appended, but only when there is something to put
    // in it.
    if (!wroteList && !meta.items.empty())
        body += ilst;
    return atom("meta", body);
}

std::string serializeIndex(const Index& index)
{
    const std::string& bytes = index.bytes;
    // Offsets count from the start of the same string in both walks, so an equal offset means the
    // same atom.
    auto metaAt = [&](const Child& c) -> const Meta* {
        for (const Meta& m : index.metas)
            if (m.box && m.box->offset == c.offset)
                return &m;
        return nullptr;
    };
    const Meta& iTunesMeta = index.metas[index.iTunesMeta];
    // An edit that only removes things doesn't give a song an empty iTunes metadata atom.
    bool placeNewMeta = !iTunesMeta.box && !iTunesMeta.items.empty();

    std::string body;
    bool seenUserData = false;
    for (const Child& c : index.moov) {
        if (c.type == "meta") {
            body += serializeMeta(index, *metaAt(c));
        } else if (c.type == "udta" && !seenUserData) {
            seenUserData = true;
            std::string udta;
            for (const Child& u : childrenOf(bytes, c.bodyStart(), c.end())) {
                if (u.type == "meta")
                    udta += serializeMeta(index, *metaAt(u));
                else if (std::find(index.removedUserData.begin(), index.removedUserData.end(), u.type)
                         == index.removedUserData.end())
                    udta += raw(bytes, u);
            }
            if (placeNewMeta)
                udta += serializeMeta(index, iTunesMeta);
            // Cleared so that the fallback after the loop, for an index without "udta", doesn't
            // write it twice.
            placeNewMeta = false;
            body += atom("udta", udta);
        } else {
            body += raw(bytes, c);
        }
    }
    if (placeNewMeta)
        body += atom("udta", serializeMeta(index, iTunesMeta));
    // The result gets a plain 8-byte header, even when the input had the 16-byte form.
    return atom("moov", body);
}

}

std::vector<Item> items(const std::string& index)
{
    std::vector<Item> all;
    for (const Meta& meta : readIndex(index).metas)
        all.insert(all.end(), meta.items.begin(), meta.items.end());
    return all;
}

std::string editedIndex(const std::string& bytes, const TagChanges& changes)
{
    Index index = readIndex(bytes);
    Editor edit(index);
    std::optional<std::string> year;
    // A year below 1 becomes empty text, which makes text() delete the field.
    if (changes.year)
        year = *changes.year < 1 ? std::string() : std::to_string(*changes.year);
    const std::string qt = quickTime + "com.apple.quicktime.";
    edit.text(changes.title, "\xA9nam", {userData + "\xA9nam", qt + "title"});
    // The literal is split because a hex escape takes in every hex digit after it: "\xA9" followed
    // directly by "A" would be read as one longer number. "\xA9nam" needs no split, as "n" isn't a
    // hex digit.
    edit.text(changes.artist, "\xA9"
                              "ART",
              {userData + "\xA9"
                          "ART",
               qt + "artist"});
    edit.text(changes.albumArtist, "aART", {});
    edit.text(changes.album, "\xA9"
                             "alb",
              {userData + "\xA9"
                          "alb",
               qt + "album"});
    // "gnre" stores the genre as a number, so it is removed along with the QuickTime key.
    edit.text(changes.genre, "\xA9gen", {iTunes + "gnre", qt + "genre"});
    edit.text(year, "\xA9"
                    "day",
              {userData + "\xA9"
                          "day",
               qt + "creationdate", qt + "year"});
    edit.number(changes.trackNumber, "trkn", 8);
    edit.number(changes.discNumber, "disk", 6);
    if (changes.artwork) {
        // Old pictures go from both kinds of list before one is added; empty artwork stops after
        // the removal.
        edit.remove({iTunes + "covr", qt + "artwork"});
        if (!changes.artwork->empty())
            edit.add("covr", isPNG(*changes.artwork) ? pngType : jpegType, *changes.artwork);
    }
    return serializeIndex(index);
}

void write(const TagChanges& changes, const fs::path& song)
{
    fs::path temp = TagWriter::temporary(song, "m4a");
    try {
        // The inner try turns FastStart failures into tag-writer errors; the outer one removes the
        // temporary file whatever was thrown.
        try {
            FastStart::writeIndexFirst(
                song, temp, [&](const std::string& index) { return editedIndex(index, changes); }, false);
        } catch (const FastStart::Failure& failure) {
            if (failure.kind() == FastStart::Failure::Kind::unreadable)
                throw TagWriterError::malformed("atoms that can't be read");
            throw TagWriterError::unsupported("this file can't be exported");
        }
        // Done on the temporary file, so the song itself is untouched until replace().
        FastStart::narrowMdatHeaders(temp);
        TagWriter::replace(song, temp);
    } catch (...) {
        std::error_code ignored;
        // The overload with an error code doesn't throw on a failed removal, so the original error
        // is the one passed on.
        fs::remove(temp, ignored);
        throw;
    }
}

}
