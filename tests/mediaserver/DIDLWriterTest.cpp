/*
 * Checks the XML and DLNA strings that describe songs and folders to players. One sample track
 * feeds the item tests, which compare the whole output once and then look for single fragments
 * after blanking fields. Kinds, feature strings and durations are tested on their own first, since
 * the item's res element is built out of them. A change in element order or escaping shows up in
 * the full-string comparisons, while a change in fallbacks shows up in the fragment checks.
 */
#include "mediaserver/DIDLWriter.h"
#include "mediaserver/DLNAEntry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folvia {
namespace {

// Every field read by the full item comparison has a value here. Tests that need gaps blank fields
// on their own copy, so a changed value here must also be changed in the expected XML.
Track song()
{
    Track t;
    t.id = 42;
    // The ampersand and angle brackets make the title come out wrong unless it is escaped.
    t.title = "Rock & Roll <Live>";
    t.artist = "Artist";
    t.groupArtist = "Group";
    t.album = "Album";
    t.genre = "Rock";
    t.trackNumber = 3;
    t.discNumber = 1;
    t.year = 1999;
    t.duration = 3725.5;
    // The upper-case extension is deliberate: the expected media link ends in .m4a, so the
    // extension has to be lowered on the way.
    t.storePath = "Group/Album/03 Song.M4A";
    t.format = "AAC";
    // Kilobits per second, while the res attribute counts bytes per second: 256 * 1000 / 8 =
    // 32000.
    t.bitrate = 256;
    t.sampleRate = 44100;
    t.size = 5000;
    return t;
}

TEST(DLNAMedia, KindsByExtensionFormatAndBitrate)
{
    struct Case {
        const char* ext;
        const char* format;
        int bitrate;
        DLNAMedia::Kind kind;
    };
    // The rows at 320 and 321 sit on both sides of the limit for the AAC_ISO_320 profile. A kind
    // with nullopt has a MIME type but no DLNA profile name.
    const Case cases[] = {
        {"MP3", "MP3", 0, {"audio/mpeg", "MP3"}},
        {"m4a", "AAC", 320, {"audio/mp4", "AAC_ISO_320"}},
        {"m4a", "AAC", 321, {"audio/mp4", "AAC_ISO"}},
        {"m4b", "ALAC", 0, {"audio/mp4", std::nullopt}},
        {"aac", "AAC", 0, {"audio/aac", "AAC_ADTS_320"}},
        {"flac", "FLAC", 0, {"audio/flac", std::nullopt}},
        {"aifc", "AIFF", 0, {"audio/aiff", std::nullopt}},
        {"oga", "", 0, {"audio/ogg", std::nullopt}},
        {"", "", 0, {"application/octet-stream", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DLNAMedia::kind(c.ext, c.format, c.bitrate), c.kind) << c.ext << " " << c.bitrate;
    // Without a profile the string starts at DLNA.ORG_OP; no empty DLNA.ORG_PN is written.
    EXPECT_EQ(DLNAMedia::features({"audio/mp4", std::nullopt}),
              "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000");
    EXPECT_EQ(DLNAMedia::sourceProtocols().substr(0, 46), "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG");
    // The leading comma proves that this is a later entry of the comma-separated list. The entry
    // has no profile, so its last field starts at DLNA.ORG_OP.
    EXPECT_NE(DLNAMedia::sourceProtocols().find(",http-get:*:audio/x-flac:DLNA.ORG_OP=01;"), std::string::npos);
}

TEST(DLNAMedia, DurationsOfDamagedTagsReadAsZero)
{
    EXPECT_EQ(DLNAMedia::duration(3725.5), "1:02:05.500");
    // Half a millisecond rounds up to one instead of being cut to zero.
    EXPECT_EQ(DLNAMedia::duration(0.0005), "0:00:00.001");
    // Hours are not carried into days: 360000 / 3600 = 100.
    EXPECT_EQ(DLNAMedia::duration(360000), "100:00:00.000");
    // 1e300 is finite but far too large for an integer count of milliseconds, so a check for NaN
    // and infinity alone would not catch it.
    for (const double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(DLNAMedia::duration(bad), "0:00:00.000") << bad;
    Track t = song();
    t.duration = std::numeric_limits<double>::infinity();
    // A duration that reads as zero is left out of the item altogether, and the entry's
    // res@duration has no values either, so both views of a track agree.
    EXPECT_EQ(DIDLWriter::item(t, "i", "p", "http://h", false).find("duration="), std::string::npos);
    EXPECT_TRUE(DLNAEntry(t, "i", "p").values("res@duration").empty());
}

TEST(DIDLWriter, WritesAnItemInItsOrder)
{
    const std::string text = DIDLWriter::item(song(), "songs*42", "songs", "http://10.0.0.2:5000", true);
    // The art link is built from the album artist and not the artist: R3JvdXA and QWxidW0 are
    // Group and Album in base64 without padding.
    EXPECT_EQ(text,
              "<item id=\"songs*42\" parentID=\"songs\" restricted=\"1\">"
              "<dc:title>Rock &amp; Roll &lt;Live&gt;</dc:title><dc:creator>Artist</dc:creator>"
              "<upnp:artist>Artist</upnp:artist><upnp:artist role=\"AlbumArtist\">Group</upnp:artist>"
              "<upnp:album>Album</upnp:album><upnp:genre>Rock</upnp:genre>"
              "<upnp:originalTrackNumber>3</upnp:originalTrackNumber><upnp:originalDiscNumber>1</upnp:originalDiscNumber>"
              "<dc:date>1999-01-01</dc:date>"
              "<upnp:albumArtURI dlna:profileID=\"JPEG_LRG\">http://10.0.0.2:5000/art/R3JvdXA/QWxidW0.jpg?size=lg</upnp:albumArtURI>"
              "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://10.0.0.2:5000/art/R3JvdXA/QWxidW0.jpg?size=tn</upnp:albumArtURI>"
              "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
              "<res protocolInfo=\"http-get:*:audio/mp4:DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
              "DLNA.ORG_FLAGS=01700000000000000000000000000000\" size=\"5000\" duration=\"1:02:05.500\" "
              "bitrate=\"32000\" sampleFrequency=\"44100\">http://10.0.0.2:5000/media/42.m4a</res></item>");
}

TEST(DIDLWriter, FallsBackForMissingNamesAndNumbers)
{
    Track t = song();
    t.title = "";
    t.artist = "";
    t.groupArtist = "";
    t.trackNumber = 0;
    t.year = 0;
    // There is no extension here, which leads to the generic MIME type and a link ending in .bin.
    // The file name also stands in for the empty title, with its number kept.
    t.storePath = "Artist/Album/01 Song";
    t.bitrate = 0;
    t.duration = 0;
    const std::string text = DIDLWriter::item(t, "i", "p", "http://h", false);
    EXPECT_NE(text.find("<dc:title>01 Song</dc:title>"), std::string::npos);
    // Both artist fields are empty, so neither the plain element nor the one with the AlbumArtist
    // role may appear.
    EXPECT_EQ(text.find("upnp:artist"), std::string::npos);
    EXPECT_EQ(text.find("dc:creator"), std::string::npos);
    EXPECT_EQ(text.find("originalTrackNumber"), std::string::npos);
    EXPECT_EQ(text.find("dc:date"), std::string::npos);
    EXPECT_EQ(text.find("duration="), std::string::npos);
    EXPECT_EQ(text.find("bitrate="), std::string::npos);
    EXPECT_NE(text.find("application/octet-stream"), std::string::npos);
    EXPECT_NE(text.find(">http://h/media/42.bin</res>"), std::string::npos);
}

TEST(DIDLWriter, WritesContainersAndTheDocument)
{
    // The empty album name is written as ~ in the id and the art link, because an empty path
    // segment would be lost. QQ is A in base64. The empty title becomes a single space, and year 7
    // is padded to 0007 to keep the date in ISO form.
    DLNAContainer c{"al/QQ/~", "albums", "", 2, "object.container.album.musicAlbum", "A", std::nullopt, 7,
                    DLNAContainer::AlbumRef{"A", ""}};
    EXPECT_EQ(DIDLWriter::container(c, "http://h", true),
              "<container id=\"al/QQ/~\" parentID=\"albums\" restricted=\"1\" searchable=\"1\" childCount=\"2\">"
              "<dc:title> </dc:title><upnp:artist>A</upnp:artist><dc:creator>A</dc:creator><dc:date>0007-01-01</dc:date>"
              "<upnp:albumArtURI dlna:profileID=\"JPEG_LRG\">http://h/art/QQ/~.jpg?size=lg</upnp:albumArtURI>"
              "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://h/art/QQ/~.jpg?size=tn</upnp:albumArtURI>"
              "<upnp:class>object.container.album.musicAlbum</upnp:class></container>");
    const std::string empty = DIDLWriter::document({});
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test.
    EXPECT_EQ(empty.rfind("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" ", 0), 0u);
    EXPECT_NE(empty.find("dlna-org:metadata-1-0/\"></DIDL-Lite>"), std::string::npos);
}

}
}
