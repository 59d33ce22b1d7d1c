/*
 * Drives the media service through its request handler, without sockets, using hand-built requests
 * and a fake library. The fixture lays out a small music folder with one good song and several
 * tracks that point outside it or at nothing, then records what the service reports about players.
 * Plain requests cover descriptions, icons, covers and songs with byte ranges, while SOAP requests
 * cover the control actions and their faults. Many tests are tables of a request and its expected
 * answer, so a new case is usually a new row. The content object is shared with the service, so a
 * test can change it after the service is built.
 */
#include "mediaserver/DLNAService.h"

#include "mediaserver/MediaServer.h"
#include "mediaserver/XML.h"
#include "FakeContent.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// One report from the service, copied so that it can be checked after the request is over. The
// callback's last argument, a bool, is not kept.
struct Seen {
    QString address;
    QString agent;
    std::optional<QString> played;
};

class DLNAServiceTest : public ::testing::Test {
protected:
    // The order matters: the files and the track list are in place before the service is made, and
    // the callback is set before the first request.
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "music" / "A");
        // A length of 1000 keeps the range arithmetic easy to follow, and it is the total that
        // appears in each Content-Range.
        std::string bytes(1000, 'x');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char('a' + i % 26);
        test::writeFile(dir / "music" / "A" / "song.mp3", bytes);
        // Lies beside the music folder, not in it. The tracks and links below try to lead here.
        test::writeFile(dir / "outside.txt", "secret");
        // Track 12 is the one that can be served. Track 13 climbs out of the music folder with a
        // relative path, 14 names an absolute path and 15 has no file.
        content->tracks = {Track{.id = 12, .storePath = "A/song.mp3", .title = "Song", .groupArtist = "Band"},
                           Track{.id = 13, .storePath = "../outside.txt", .title = "Escape"},
                           Track{.id = 14, .storePath = (dir / "outside.txt").string(), .title = "Absolute"},
                           Track{.id = 15, .storePath = "A/gone.mp3", .title = "Gone"}};
        // The link's own path is inside the music folder and only its target is outside, so
        // comparing path text would not catch it. The path has to be resolved first.
        std::filesystem::create_symlink(dir / "outside.txt", dir / "music" / "A" / "link.mp3");
        content->tracks.push_back(Track{.id = 16, .storePath = "A/link.mp3", .title = "Link"});
        // Later tests rely on these values: the name holds markup characters to be escaped, the
        // update ID of 5 returns in control answers, the host names decide which Host values are
        // accepted, and of the two icons the description lists 48.png but not app.png.
        service = DLNAService::make({.content = content,
                                     .musicRoot = dir / "music",
                                     .icons = {{"48.png", "png-bytes"}, {"app.png", "x"}},
                                     .uuid = "0a1b2c3d-0000-4000-8000-000000000001",
                                     .version = "2",
                                     .name = "Folvia & <Friends>",
                                     .updateID = 5,
                                     .hostNames = {"mybox", "mybox.local"}});
        service->setOnRequest([this](const QString& address, const QString& agent, const std::optional<QString>& played,
                                     bool) { seen.push_back({address, agent, played}); });
    }

    // Builds a request as the handler receives it, already parsed. Header names must be given in
    // lower case, as the lookups in these tests expect, and the host is a field of its own, so a
    // Host entry among the headers would not change it.
    HttpRequest request(const QString& method, const QString& path,
                        std::map<QString, QString> headers = {}) const
    {
        HttpRequest r;
        r.method = method;
        r.path = path;
        r.version = "HTTP/1.1";
        r.remote = "192.0.2.9";
        r.local = "127.0.0.1";
        r.host = "127.0.0.1:5000";
        r.headers = std::move(headers);
        return r;
    }

    // Posts an action to one service's control path, with each argument as a child element. Values
    // are escaped but names are not, so names must be valid XML element names. The parameter hides
    // the fixture's member of the same name, so the service object cannot be reached by that name
    // in here. The namespace urn:x belongs to no service, which shows that the action is
    // recognised without it.
    HttpRequest soap(const QString& service, const QString& action, const std::map<QString, QString>& arguments) const
    {
        HttpRequest r = request("POST", "/control/" + service);
        QString body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                       "<u:"
                       + action + " xmlns:u=\"urn:x\">";
        for (const auto& [name, value] : arguments)
            body += "<" + name + ">" + XML::escape(value) + "</" + name + ">";
        body += "</u:" + action + "></s:Body></s:Envelope>";
        r.body = body.toUtf8();
        return r;
    }

    test::TempDir dir;
    // Held by shared pointer because the service gets the same object: a later change here, such
    // as setting made, is seen by the service.
    std::shared_ptr<test::FakeContent> content = std::make_shared<test::FakeContent>();
    std::shared_ptr<DLNAService> service;
    std::vector<Seen> seen;
};

// Compares names with their case, and returns a marker instead of an empty string so that a table
// can expect a header to be absent.
QString header(const HttpResponse& response, const QString& name)
{
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return "(none)";
}

}

TEST_F(DLNAServiceTest, RangesOfAThousandByteSong)
{
    struct Case {
        const char* range;  // nullptr: no Range header
        int status;
        const char* contentRange;
        // Offset and length are compared for answers with a file; the rows with status 416 hold
        // zeros as fillers.
        quint64 offset;
        quint64 length;
        // Whether the request counts as a play. In this table that is so for answers that start at
        // byte 0, so a player that seeks or reads the tail is not reported again.
        bool reported;
    };
    // A suffix counts from the end: -200 starts at 1000 - 200 = 800, and -2000 is cut to the whole
    // song. An end that is too large or not a number means the last byte, 999, but a bad start is
    // refused. 18446744073709551616 is 2 to the power of 64. If it wrapped to 0 in 64 bits, the
    // range ending in -1 would pass as 0-1, so overflow must be noticed and not wrapped.
    const Case cases[] = {
        {nullptr, 200, "(none)", 0, 1000, true},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000, true},
        {"bytes=500-", 206, "bytes 500-999/1000", 500, 500, false},
        {"bytes=0-5000", 206, "bytes 0-999/1000", 0, 1000, true},
        {"bytes=0-abc", 206, "bytes 0-999/1000", 0, 1000, true},
        {"bytes=-200", 206, "bytes 800-999/1000", 800, 200, false},
        {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000, true},
        {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1, false},
        {"BYTES=0-1", 206, "bytes 0-1/1000", 0, 2, true},
        // Several ranges are answered with the whole song rather than with only the first.
        {"bytes=0-1,5-9", 200, "(none)", 0, 1000, true},
        {"bytes=900-, 0-1", 200, "(none)", 0, 1000, true},
        {"bytes=0-1,", 206, "bytes 0-1/1000", 0, 2, true},
        {"bytes= 10-20 ", 206, "bytes 10-20/1000", 10, 11, false},
        {"bytes=0-99999999999999999999999", 206, "bytes 0-999/1000", 0, 1000, true},
        {"bytes=-0", 416, "bytes */1000", 0, 0, false},
        {"bytes=-", 416, "bytes */1000", 0, 0, false},
        {"bytes=1000-", 416, "bytes */1000", 0, 0, false},
        {"bytes=5-3", 416, "bytes */1000", 0, 0, false},
        {"bytes=abc", 416, "bytes */1000", 0, 0, false},
        {"bytes=0", 416, "bytes */1000", 0, 0, false},
        {"items=0-1", 416, "bytes */1000", 0, 0, false},
        {"bytes=18446744073709551615-", 416, "bytes */1000", 0, 0, false},
        {"bytes=18446744073709551616-1", 416, "bytes */1000", 0, 0, false},
        {"bytes=-18446744073709551616", 416, "bytes */1000", 0, 0, false},
        {"bytes=--5", 416, "bytes */1000", 0, 0, false},
    };
    for (const Case& c : cases) {
        // Reports pile up across requests, so the list is emptied for the count to belong to this
        // row alone.
        seen.clear();
        std::map<QString, QString> headers{{"user-agent", "VLC/3.0.18 LibVLC/3.0.18"}};
        if (c.range)
            headers["range"] = c.range;
        const HttpResponse response = service->handle(request("GET", "/media/12.mp3", headers));
        const std::string label = c.range ? c.range : "none";
        EXPECT_EQ(response.status, c.status) << label;
        EXPECT_EQ(header(response, "Content-Range"), c.contentRange) << label;
        if (c.status != 416) {
            // Asserted, not just expected, because the next lines look inside the file.
            ASSERT_TRUE(response.file) << label;
            EXPECT_EQ(response.file->offset, c.offset) << label;
            EXPECT_EQ(response.file->length, c.length) << label;
            EXPECT_EQ(header(response, "Accept-Ranges"), "bytes");
        } else {
            // Content-Range is the one header of a refused range; nothing about the song's type or
            // features goes with it.
            EXPECT_EQ(response.headers.size(), 1u) << label;
        }
        EXPECT_EQ(seen.size(), c.reported ? 1u : 0u) << label;
    }
}

TEST_F(DLNAServiceTest, APlayerIsReportedOnceWithWhatItPlays)
{
    // A HEAD request sends no song data, so it does not count as playing. The path has no
    // extension here, which is allowed.
    service->handle(request("HEAD", "/media/12", {{"user-agent", "Kodi/20"}}));
    EXPECT_TRUE(seen.empty());
    // The extension in the path does not have to match the file: the number alone picks the track,
    // which is stored as an mp3. With no User-Agent, the X-AV-Client-Info text becomes the agent.
    service->handle(request("GET", "/media/12.flac", {{"x-av-client-info", "av=5.0; cn=\"Sony\""}}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].address, "192.0.2.9");
    EXPECT_EQ(seen[0].agent, "av=5.0; cn=\"Sony\"");
    // Title and album artist joined by an em dash.
    EXPECT_EQ(seen[0].played, QString::fromUtf8("Song \u2014 Band"));
    // Neither reading a description nor browsing counts as playing, so the count stays at one.
    service->handle(request("GET", "/description.xml"));
    service->handle(soap("ContentDirectory", "Browse", {{"BrowseFlag", "BrowseMetadata"}}));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(DLNAServiceTest, NoRequestReachesAFileOutsideTheLibrary)
{
    // The first four ids exist in the library, but their files are outside it or missing. The rest
    // are damaged or climbing paths: encoded dots, a number with 20 digits that does not fit in 64
    // bits, a negative number, and paths that begin like a valid route and then leave it.
    const char* paths[] = {"/media/13.mp3", "/media/14.mp3", "/media/15.mp3", "/media/16.mp3", "/media/../outside.txt",
                           "/media/%2e%2e%2foutside.txt", "/media/12%00.mp3", "/media/abc.mp3", "/media/",
                           "/media/99999999999999999999.mp3", "/media/-12.mp3", "/art/../../outside.txt",
                           "/art/QQ/Rg.jpg/../../../outside.txt", "/icon/../outside.txt", "/outside.txt",
                           "//etc/passwd"};
    for (const char* path : paths) {
        const HttpResponse response = service->handle(request("GET", QString::fromUtf8(path)));
        // The answer is the plain 404 of an unknown path, so it does not reveal whether a file
        // exists there.
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_FALSE(response.file) << path;
    }
    // The length is passed because the conversion would otherwise stop at the embedded null and
    // leave the ordinary path /media/12.
    EXPECT_EQ(service->handle(request("GET", QString::fromUtf8("/media/12\0.mp3", 15))).status, 404);
}

TEST_F(DLNAServiceTest, RoutesByMethodAndPath)
{
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    // A known path with the wrong method gives 405, and an unknown path gives 404 whatever the
    // method. The control path is the exception: a GET there is 404. An icon is found by the last
    // part of its path, so a folder in between does no harm, while an empty name finds nothing.
    const Case cases[] = {
        {"GET", "/description.xml", 200},
        {"HEAD", "/ContentDirectory.xml", 200},
        {"GET", "/ConnectionManager.xml", 200},
        {"GET", "/X_MS_MediaReceiverRegistrar.xml", 200},
        {"POST", "/description.xml", 405},
        {"GET", "/control/ContentDirectory", 404},
        {"POST", "/media/12.mp3", 405},
        {"DELETE", "/media/12.mp3", 405},
        {"GET", "/icon/48.png", 200},
        {"GET", "/icon/deeper/48.png", 200},
        {"GET", "/icon/", 404},
        {"GET", "/icon/app.png", 200},
        {"GET", "/art/QQ/Rg.jpg", 200},
        {"GET", "/art/QQ/Other.jpg", 404},
        {"GET", "/nothing", 404},
        {"SUBSCRIBE", "/nothing", 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service->handle(request(c.method, c.path)).status, c.status) << c.method << " " << c.path;
}

TEST_F(DLNAServiceTest, CoversSayTheirProfileAndTheThumbnailIsTheDefault)
{
    struct Case {
        // The field tells an empty size from a query with no size at all; both end up as the
        // thumbnail.
        const char* size;    // the query's "size", none when the request has no query
        const char* served;  // the size the library is asked for
        const char* profile;
    };
    // Sizes are matched exactly, so the upper-case LG is as unknown as huge and falls back to tn
    // instead of failing.
    const Case cases[] = {{"lg", "lg", "JPEG_LRG"}, {"sm", "sm", "JPEG_SM"}, {"tn", "tn", "JPEG_TN"}, {"huge", "tn", "JPEG_TN"}, {"LG", "tn", "JPEG_TN"}, {"", "tn", "JPEG_TN"}, {nullptr, "tn", "JPEG_TN"}};
    for (const Case& c : cases) {
        HttpRequest r = request("GET", "/art/QQ/Rg.jpg");
        if (c.size)
            r.query["size"] = c.size;
        const HttpResponse response = service->handle(r);
        const char* shown = c.size ? c.size : "(none)";
        EXPECT_EQ(response.status, 200) << shown;
        // The fake library puts the size it was asked for into the data, which shows that the
        // fallback happens before the library is called and not just in the header.
        EXPECT_EQ(response.data, QByteArray("jpeg-") + c.served) << shown;
        // The profile must follow the size really served: a request for huge is labelled JPEG_TN.
        EXPECT_TRUE(header(response, "contentFeatures.dlna.org").startsWith(QString("DLNA.ORG_PN=") + c.profile + ";")) << shown;
    }
}

TEST_F(DLNAServiceTest, AHostHeaderNamingAnotherHostIsRefused)
{
    struct Case {
        const char* host;
        int status;
    };
    // Accepted are the address the request came in on, loopback names and the configured host
    // names, whatever their case and port. The whole name has to match: 127.0.0.1.evil.com begins
    // with an accepted address and mybox.evil.com with an accepted name, yet both get 403. An
    // address other than the local one is refused as well.
    const Case cases[] = {{"127.0.0.1:5000", 200}, {"localhost:5000", 200}, {"MyBox.local:5000", 200}, {"[::1]:5000", 200}, {"evil.example:5000", 403}, {"192.0.2.200:5000", 403}, {"mybox.evil.com", 403}, {"127.0.0.1.evil.com:80", 403}};
    for (const Case& c : cases) {
        HttpRequest r = request("GET", "/description.xml");
        r.host = c.host;
        EXPECT_EQ(service->handle(r).status, c.status) << c.host;
    }
}

TEST_F(DLNAServiceTest, QuickAnswersAreHandlesForMetadataAtHandAndNoneForTheRest)
{
    const HttpRequest metadata = soap("ContentDirectory", "Browse", {{"ObjectID", "0"}, {"BrowseFlag", "BrowseMetadata"}});
    // No value means the caller has to go through the full handler; it is not an error.
    EXPECT_FALSE(service->quick(metadata)) << "nothing is at hand";
    // Changes the shared fake library behind the service, so the same request can now be answered
    // at once.
    content->made = true;
    const auto quick = service->quick(metadata);
    ASSERT_TRUE(quick);
    const HttpResponse handled = service->handle(metadata);
    EXPECT_EQ(quick->status, handled.status);
    // Both ways must give identical answers, headers included, so that a player cannot tell which
    // one served it.
    EXPECT_EQ(quick->headers, handled.headers);
    EXPECT_EQ(quick->data, handled.data);
    // The text holds the base address with the host and port of the request, followed by the
    // update ID.
    EXPECT_TRUE(quick->data.contains("http://127.0.0.1:5000 meta 5"));

    // These two copies differ from the accepted request in one field each, so a refusal can come
    // from that field alone.
    HttpRequest foreign = metadata;
    foreign.host = "evil.example:5000";
    HttpRequest asGet = metadata;
    asGet.method = "GET";
    // By now the metadata is at hand, so each of these has to be turned down for what it asks:
    // children, an unknown object, another action or service, a description, a foreign host or a
    // GET. Faults and refusals are left to the full handler too.
    for (const HttpRequest& other : {soap("ContentDirectory", "Browse", {{"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}}),
                                     soap("ContentDirectory", "Browse", {{"ObjectID", "nope"}, {"BrowseFlag", "BrowseMetadata"}}),
                                     soap("ContentDirectory", "Search", {{"ContainerID", "0"}, {"BrowseFlag", "BrowseMetadata"}}),
                                     soap("ConnectionManager", "Browse", {{"ObjectID", "0"}, {"BrowseFlag", "BrowseMetadata"}}),
                                     request("GET", "/description.xml"), foreign, asGet})
        EXPECT_FALSE(service->quick(other)) << other.method.toStdString() << " " << other.path.toStdString() << " "
                                            << other.body.toStdString();
}

TEST_F(DLNAServiceTest, ControlActionsAndTheirFaults)
{
    struct Case {
        const char* service;
        const char* action;
        std::map<QString, QString> arguments;
        int status;
        const char* contains;
    };
    // Numbers are read strictly: abc, a missing value and a 5 with spaces around it all become 0,
    // while -5 is passed on as it is. Flags and ids are compared as text, so browsemetadata is an
    // invalid argument (402) and connection 00 is not connection 0 (706).
    const Case cases[] = {
        {"ContentDirectory", "Browse", {{"BrowseFlag", "BrowseMetadata"}}, 200, "http://127.0.0.1:5000 meta 5"},
        {"ContentDirectory", "Browse", {{"BrowseFlag", "BrowseDirectChildren"}, {"StartingIndex", "abc"}, {"RequestedCount", "-5"}, {"SortCriteria", "+dc:title"}}, 200, "children 0 -5 +dc:title"},
        {"ContentDirectory", "Browse", {{"BrowseFlag", "BrowseDirectChildren"}, {"StartingIndex", " 5 "}}, 200, "children 0 0"},
        {"ContentDirectory", "Browse", {{"BrowseFlag", "BrowseDirectChildren"}}, 200, "<TotalMatches>7</TotalMatches>"},
        {"ContentDirectory", "Browse", {{"BrowseFlag", "browsemetadata"}}, 500, "<errorCode>402</errorCode>"},
        {"ContentDirectory", "Browse", {}, 500, "<errorCode>402</errorCode>"},
        {"ContentDirectory", "Browse", {{"BrowseFlag", "BrowseMetadata"}, {"ObjectID", "nope"}}, 500, "<errorCode>701</errorCode>"},
        {"ContentDirectory", "Browse", {{"BrowseFlag", "BrowseDirectChildren"}, {"ObjectID", "boom"}}, 500, "<errorCode>501</errorCode>"},
        {"ContentDirectory", "Search", {}, 200, "found *"},
        {"ContentDirectory", "Search", {{"SearchCriteria", "bad"}}, 500, "<errorCode>708</errorCode>"},
        {"ContentDirectory", "Search", {{"ContainerID", "nope"}}, 500, "<errorCode>710</errorCode>"},
        {"ContentDirectory", "GetSystemUpdateID", {}, 200, "<Id>5</Id>"},
        {"ContentDirectory", "GetSortCapabilities", {}, 200, "upnp:originalDiscNumber,upnp:class</SortCaps>"},
        {"ContentDirectory", "X_GetFeatureList", {}, 200, "samsung.com_BASICVIEW"},
        {"ContentDirectory", "Nope", {}, 500, "<errorCode>401</errorCode>"},
        {"ConnectionManager", "GetProtocolInfo", {}, 200, "<Source>http-get:*:audio/mpeg:*</Source><Sink></Sink>"},
        {"ConnectionManager", "GetCurrentConnectionInfo", {{"ConnectionID", "0"}}, 200, "<Direction>Output</Direction>"},
        {"ConnectionManager", "GetCurrentConnectionInfo", {{"ConnectionID", "00"}}, 500, "<errorCode>706</errorCode>"},
        {"ConnectionManager", "GetCurrentConnectionInfo", {}, 500, "<errorCode>706</errorCode>"},
        {"X_MS_MediaReceiverRegistrar", "IsAuthorized", {{"DeviceID", "x"}}, 200, "<Result>1</Result>"},
        {"X_MS_MediaReceiverRegistrar", "RegisterDevice", {}, 200, "<RegistrationRespMsg></RegistrationRespMsg>"},
    };
    for (const Case& c : cases) {
        const HttpResponse response = service->handle(soap(c.service, c.action, c.arguments));
        // SOAP faults travel with HTTP status 500, and the UPnP error code in the body says what
        // went wrong.
        EXPECT_EQ(response.status, c.status) << c.action;
        EXPECT_TRUE(response.data.contains(c.contains)) << c.action << ": " << response.data.toStdString();
    }
    HttpRequest noAction = request("POST", "/control/ContentDirectory");
    // No action can be read from the body and there is no SOAPAction header, so the answer is the
    // fault for an unknown action, not a failed request.
    noAction.body = "not xml at all";
    EXPECT_TRUE(service->handle(noAction).data.contains("<errorCode>401</errorCode>"));
    // The header and the body name different actions on purpose. The header wins: the name after
    // the # is used, without the surrounding quotes.
    HttpRequest byHeader = soap("ContentDirectory", "Nope", {});
    byHeader.headers["soapaction"] = "\"urn:schemas-upnp-org:service:ContentDirectory:1#GetSystemUpdateID\"";
    EXPECT_TRUE(service->handle(byHeader).data.contains("<Id>5</Id>"));
}

TEST_F(DLNAServiceTest, DescriptionsAreWellFormedAndEscapeTheName)
{
    const HttpResponse description = service->handle(request("GET", "/description.xml"));
    EXPECT_TRUE(description.data.contains("<friendlyName>Folvia &amp; &lt;Friends&gt;</friendlyName>"));
    EXPECT_TRUE(description.data.contains("<url>/icon/48.png</url>"));
    // This icon can be fetched by its path, as the routing test shows, but is not offered in the
    // description.
    EXPECT_FALSE(description.data.contains("app.png"));
    // The execute call returns a negative number when the program cannot be started, so a missing
    // tool also lands here. The skip ends the test, which is why the checks that need no tool come
    // first.
    if (QProcess::execute("xmllint", {"--version"}) != 0)
        GTEST_SKIP() << "xmllint is not installed";
    for (const char* path : {"/description.xml", "/ContentDirectory.xml", "/ConnectionManager.xml",
                             "/X_MS_MediaReceiverRegistrar.xml"}) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(service->handle(request("GET", path)).data);
        // Closing writes out buffered data before the other program reads the file. The file stays
        // on disk until the object is destroyed.
        file.close();
        EXPECT_EQ(QProcess::execute("xmllint", {"--noout", file.fileName()}), 0) << path;
    }
    // A Browse answer carries its result as escaped XML inside XML, so it gets the same check as
    // the fixed documents.
    const HttpResponse browse = service->handle(soap("ContentDirectory", "Browse", {{"BrowseFlag", "BrowseMetadata"}}));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(browse.data);
    file.close();
    EXPECT_EQ(QProcess::execute("xmllint", {"--noout", file.fileName()}), 0);
}

// What real players send, and what the players-seen list makes of it: the agent is the
// User-Agent, else X-AV-Client-Info; the label is its first word up to a "/". No player gets
// answers of its own; each must get a well-formed Browse answer and the song.
TEST_F(DLNAServiceTest, RealPlayersAreNamedByTheirHeadersAndServedAlike)
{
    struct Player {
        const char* name;
        const char* userAgent;   // nullptr: not sent
        const char* clientInfo;  // X-AV-Client-Info; nullptr: not sent
        // The name expected in the list of players. It is not always telling: two different
        // players here both come out as Linux.
        const char* label;
    };
    // The label for av=5.0; keeps its semicolon, because the first word ends at a space and there
    // is no slash in it. Linux/3.16.85-web-ose is cut at the slash to Linux. With both headers
    // present the User-Agent decides, which gives UPnP. With neither, the address stands in.
    const Player players[] = {
        // User-Agent: DLNADOC/1.50 SEC_HHP_[TV] Samsung Q7 Series (55)/1.0 UPnP/1.0
        {"Samsung TV", "DLNADOC/1.50 SEC_HHP_[TV] Samsung Q7 Series (55)/1.0 UPnP/1.0", nullptr, "DLNADOC"},
        // User-Agent: Linux/3.16.85-web-ose UPnP/1.0 LGE WebOS TV LGE_DLNA_SDK/1.6.0/04.30.13 DLNADOC/1.50
        {"LG webOS", "Linux/3.16.85-web-ose UPnP/1.0 LGE WebOS TV LGE_DLNA_SDK/1.6.0/04.30.13 DLNADOC/1.50", nullptr, "Linux"},
        // X-AV-Client-Info: av=5.0; cn="Sony Corporation"; mn="BRAVIA KDL-40EX720"; mv="1.7";
        {"Sony Bravia", nullptr, "av=5.0; cn=\"Sony Corporation\"; mn=\"BRAVIA KDL-40EX720\"; mv=\"1.7\";", "av=5.0;"},
        // User-Agent: UPnP/1.0 DLNADOC/1.50
        // X-AV-Client-Info: av=5.0; cn="Sony Corporation"; mn="BRAVIA KDL-40EX720"; mv="1.7";
        {"Sony Bravia with both", "UPnP/1.0 DLNADOC/1.50",
         "av=5.0; cn=\"Sony Corporation\"; mn=\"BRAVIA KDL-40EX720\"; mv=\"1.7\";", "UPnP"},
        // User-Agent: VLC/3.0.18 LibVLC/3.0.18
        {"VLC", "VLC/3.0.18 LibVLC/3.0.18", nullptr, "VLC"},
        // User-Agent: BubbleUPnP UPnP/1.1
        {"BubbleUPnP", "BubbleUPnP UPnP/1.1", nullptr, "BubbleUPnP"},
        // User-Agent: Kodi/19.4 (X11; Linux x86_64) Debian/11 App_Bitness/64 Version/19.4-(19.4.0)-Git:20220306-unknown
        {"Kodi", "Kodi/19.4 (X11; Linux x86_64) Debian/11 App_Bitness/64 Version/19.4-(19.4.0)-Git:20220306-unknown", nullptr, "Kodi"},
        // User-Agent: Xbox/2.0.4548.0 UPnP/1.0 Xbox/2.0.4548.0
        {"Xbox", "Xbox/2.0.4548.0 UPnP/1.0 Xbox/2.0.4548.0", nullptr, "Xbox"},
        // User-Agent: Microsoft-Windows/10.0 UPnP/1.0 Windows-Media-Player/12.0.19041.1 DLNADOC/1.50 (MS-DeviceCaps/1024)
        {"Windows Media Player",
         "Microsoft-Windows/10.0 UPnP/1.0 Windows-Media-Player/12.0.19041.1 DLNADOC/1.50 (MS-DeviceCaps/1024)", nullptr,
         "Microsoft-Windows"},
        // User-Agent: foobar2000/1.6.16
        {"foobar2000", "foobar2000/1.6.16", nullptr, "foobar2000"},
        // User-Agent: Linux UPnP/1.0 Sonos/63.2-88230 (ZPS13)
        {"Sonos", "Linux UPnP/1.0 Sonos/63.2-88230 (ZPS13)", nullptr, "Linux"},
        {"nothing sent", nullptr, nullptr, "192.0.2.9"},
    };
    for (const Player& p : players) {
        // Adds the player's name to any failure in this round of the loop.
        SCOPED_TRACE(p.name);
        std::map<QString, QString> headers;
        if (p.userAgent)
            headers["user-agent"] = p.userAgent;
        if (p.clientInfo)
            headers["x-av-client-info"] = p.clientInfo;
        // The agent expected in the report, empty when the player sends neither header.
        const QString agent = p.userAgent ? p.userAgent : p.clientInfo ? p.clientInfo
                                                                       : "";

        HttpRequest browse = soap("ContentDirectory", "Browse", {{"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}});
        // The player's headers join those of the SOAP request; insert would keep an existing entry
        // of the same name.
        browse.headers.insert(headers.begin(), headers.end());
        const HttpResponse answer = service->handle(browse);
        EXPECT_EQ(answer.status, 200);
        // Parsing the whole answer checks that it is well formed: the loop also ends at the first
        // error, which is then reported by hasError. Finding a Result element rules out an answer
        // that parses but holds no listing.
        QXmlStreamReader reader(answer.data);
        bool result = false;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Result"))
                result = true;
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        EXPECT_TRUE(result);

        // Leaves the song request below as the sole source of reports, so exactly one is expected.
        seen.clear();
        const HttpResponse song = service->handle(request("GET", "/media/12.mp3", headers));
        EXPECT_EQ(song.status, 200);
        ASSERT_TRUE(song.file);
        EXPECT_EQ(song.file->length, 1000u);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].agent, agent);
        // Builds the client from what the service reported, not from the table, so the label is
        // tested on the agent as it really arrives. The address is needed for the row with no
        // headers.
        const MediaServer::Client client{.address = seen[0].address, .agent = seen[0].agent};
        EXPECT_EQ(client.label(), p.label);
    }
}
