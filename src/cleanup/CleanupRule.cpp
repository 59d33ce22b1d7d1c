/*
 * Words a saved fix as one line, choosing the sentence by field because scope and match hold
 * different things from field to field.
 */
#include "cleanup/CleanupRule.h"

namespace folvia {

namespace {

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

}

std::string CleanupRule::summary() const
{
    const std::string arrow = " \u2192 ";
    if (field == "artist")
        return "Artist " + quoted(match) + arrow + quoted(value);
    if (field == "albumArtist")
        return "Album artist " + quoted(match) + arrow + quoted(value);
    if (field == "album")
        return "Album " + quoted(match) + arrow + quoted(value) + " (" + scope + ")";
    // Here the scope is the album and the match its artist; for a genre it is the other way round.
    if (field == "albumArtistForAlbum")
        return quoted(scope) + " by " + match + arrow + "album artist " + quoted(value);
    if (field == "genre")
        return quoted(match.empty() ? "No Album" : match) + " by " + scope + arrow + "genre " + quoted(value);
    return field + " " + quoted(match) + arrow + quoted(value);
}

}
