/*
 * Rewrites a song's artist, album artist, album and genre by the fixes saved in the library's
 * edits table. One overload loads the fixes for a single call; the other works on a list the
 * caller holds, so a run over many files can load it once. Tags come back only when one of those
 * four values changed.
 */
#include "import/ImportQueries.h"
#include "import/Importer.h"

#include <QString>

#include <vector>

namespace folvia {

namespace {

// Saved names are compared as canonically equivalent Unicode text: no case folding, no trimming.
QString canonical(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C);
}

bool same(const std::string& a, const std::string& b)
{
    return a == b || canonical(a) == canonical(b);
}

// The newest saved fix of `field` whose scope and match are these.
const SavedFix* firstRule(const std::vector<SavedFix>& rules, const std::string& field, const std::string& scope,
                          const std::string& match)
{
    for (const SavedFix& rule : rules) {
        if (rule.field == field && same(rule.scope, scope) && same(rule.match, match))
            return &rule;
    }
    return nullptr;
}

}

std::vector<SavedFix> savedFixes(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // Newest first, because firstRule stops at its first match: this order lets a later fix win
    // over an earlier one for the same names.
    return db.query("SELECT id, field, scope, match, value FROM edits ORDER BY created DESC", {},
                    [](const SQLiteDatabase::Row& row) {
                        return SavedFix{row.text(1), row.text(2), row.text(3), row.text(4)};
                    });
}

std::optional<AudioTags> applyRules(LibraryStore& store, const AudioTags& tags, bool compilation)
{
    return applyRules(savedFixes(store), tags, compilation);
}

std::optional<AudioTags> applyRules(const std::vector<SavedFix>& rules, const AudioTags& tags, bool compilation)
{
    if (rules.empty())
        return std::nullopt;

    // Each step sees the names the steps before it gave.
    AudioTags t = tags;
    if (const SavedFix* rule = firstRule(rules, "artist", "", t.artist))
        t.artist = rule->value;
    if (const SavedFix* rule = firstRule(rules, "albumArtist", "", t.albumArtist))
        t.albumArtist = rule->value;
    // Here the scope is the album and the match is the artist as already fixed above.
    if (t.albumArtist.empty()) {
        if (const SavedFix* rule = firstRule(rules, "albumArtistForAlbum", t.album, t.artist))
            t.albumArtist = rule->value;
    }
    if (const SavedFix* rule = firstRule(rules, "album", Importer::groupArtist(t, compilation), t.album))
        t.album = rule->value;
    // Matches the album's new name: once "LP" has become "LP Deluxe", a genre fix saved for "LP"
    // no longer applies.
    if (const SavedFix* rule = firstRule(rules, "genre", Importer::groupArtist(t, compilation), t.album))
        t.genre = rule->value;

    // A fix that matches but gives the value already there counts as no change.
    if (t.artist == tags.artist && t.albumArtist == tags.albumArtist && t.album == tags.album && t.genre == tags.genre)
        return std::nullopt;
    return t;
}

}
