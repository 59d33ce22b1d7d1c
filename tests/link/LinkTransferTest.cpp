#include "LinkTestSupport.h"
#include "link/LinkTls.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"

#include <QCryptographicHash>
#include <QThreadPool>

#include <csignal>

namespace folvia {
namespace {

using test::waitUntil;

// Lower-case hex, the form in which FileEnd carries a digest and a successful fetch returns it.
std::string md5(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

struct LinkTransfer : test::LinkFixture {
    // As the program does: a phone going away mid-write ends its connection, not the process.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    // Both limits are cut to 600 ms so that the tests of silent phones end soon: fetchStall bounds
    // the silence within a fetch, replyWait the wait for playlists.
    LinkServer::Options options() override
    {
        auto o = LinkFixture::options();
        o.peer.fetchStall = std::chrono::milliseconds(600);
        o.replyWait = std::chrono::milliseconds(600);
        return o;
    }

    // A song of the library whose file holds `bytes`.
    void addSong(const std::string& audioID, const std::string& storePath, const std::string& bytes)
    {
        // The row and the file have to agree: the size is taken from the bytes, and the file goes
        // to the same storePath below the music folder that the row names.
        test::SongSpec spec;
        spec.audioID = audioID;
        spec.storePath = storePath;
        spec.size = int64_t(bytes.size());
        auto track = test::newTrack(spec);
        store->insert(track, test::sourceFor("/source/" + storePath));
        std::filesystem::create_directories((music.root / storePath).parent_path());
        test::writeFile(music.root / storePath, bytes);
    }

    // A paired phone's raw TLS connection, scripted by the test.
    struct RawPhone {
        std::unique_ptr<LinkConnection> link;
        std::vector<LinkMessage> received;
        bool welcomed = false;
        bool closed = false;
    };
    // Opens a connection with the stored key of a phone that must have been paired before, or
    // there is no key to use. The TLS identity is always phoneID; helloAs changes just the name
    // given in the Hello, so that a test can make the two disagree.
    std::unique_ptr<RawPhone> rawPhone(const std::string& phoneID, const std::string& helloAs = {})
    {
        auto key = LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key(phoneID);
        EXPECT_TRUE(key);
        auto phone = std::make_unique<RawPhone>();
        phone->link = std::make_unique<LinkConnection>(LinkConnection::connectTo("127.0.0.1", server->pairedPort()),
                                                       LinkTls::client(phoneID, *key));
        // The callbacks hold the plain pointer because the unique_ptr is moved out to the caller;
        // the RawPhone itself stays where it is, and it owns the link that holds the callbacks.
        RawPhone* p = phone.get();
        const std::string hello = helloAs.empty() ? phoneID : helloAs;
        p->link->onReady = [p, hello] { p->link->send(Link::Hello{hello, 1}); };
        p->link->onMessage = [p](const LinkMessage& m) {
            if (std::holds_alternative<Link::Welcome>(m))
                p->welcomed = true;
            p->received.push_back(m);
        };
        p->link->onClose = [p](std::optional<QString>) { p->closed = true; };
        // Started last, when the callbacks are in place: onReady sends the Hello, without which no
        // Welcome would come.
        p->link->start();
        return phone;
    }

    // The paired phone "Kitchen-ID" on a raw connection that answers each file request with
    // `answer`.
    std::unique_ptr<RawPhone> answering(std::function<void(LinkConnection&, const FileRef&)> answer)
    {
        auto phone = rawPhone("Kitchen-ID");
        RawPhone* p = phone.get();
        // This replaces the handler set by rawPhone, so it has to note the Welcome itself, and
        // from here on nothing is added to `received`. Other messages are ignored.
        p->link->onMessage = [p, answer = std::move(answer)](const LinkMessage& m) {
            if (std::holds_alternative<Link::Welcome>(m))
                p->welcomed = true;
            if (auto* request = std::get_if<Link::FileRequest>(&m))
                answer(*p->link, request->ref);
        };
        return phone;
    }

    std::unique_ptr<PhoneStandIn> pairedPhone(const std::string& name)
    {
        auto p = phone(name);
        EXPECT_TRUE(pair(*p));
        return p;
    }
};

TEST_F(LinkTransfer, APhoneFetchesSongsOfAnySizeWhole)
{
    auto p = pairedPhone("Kitchen");
    ASSERT_TRUE(connect(*p));
    // Around the chunk size of 1 MiB: no chunk at all, one that is exactly full, and a full one
    // followed by a single byte.
    const std::pair<const char*, size_t> sizes[] = {{"empty", 0}, {"one chunk", 1 << 20}, {"two chunks", (1 << 20) + 1}};
    int n = 0;
    for (const auto& [name, size] : sizes) {
        SCOPED_TRACE(name);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + size_t(n)) & 0xff);
        // n makes each ID, path, content and destination its own, so a song served in place of
        // another would show. It is raised only where the destination is named, after its other
        // uses.
        const std::string audioID = std::string(31, 'a') + char('0' + n);
        addSong(audioID, "A/B/0" + std::to_string(n) + " Song.mp3", bytes);
        std::optional<LinkPeer::FetchResult> result;
        const auto destination = dir / ("got" + std::to_string(n++));
        p->peer()->fetch(FileRef{audioID, std::nullopt}, destination, std::nullopt, {}, [&](LinkPeer::FetchResult r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(std::holds_alternative<std::string>(*result));
        EXPECT_EQ(std::get<std::string>(*result), md5(bytes));
        EXPECT_EQ(test::readFile(destination), bytes);
    }
}

// Every thread of the link, a song's reader among them, is joined by the time the server is
// gone, even when it goes in the middle of a song.
TEST_F(LinkTransfer, NoThreadOfTheLinkOutlivesTheServer)
{
    auto p = pairedPhone("Kitchen");
    ASSERT_TRUE(connect(*p));
    const std::string audioID(32, 'b');
    // 48 MiB, so that the song is still on its way when the first bytes are reported and the
    // server is taken down.
    addSong(audioID, "B/B/01 Big.mp3", std::string(48 << 20, 'x'));
    int64_t received = 0;
    p->peer()->fetch(
        FileRef{audioID, std::nullopt}, dir / "big", std::nullopt, [&](int64_t got, int64_t) { received = got; }, [](auto) {});
    ASSERT_TRUE(waitUntil([&] { return received > 0; }));
    EXPECT_GT(test::linkThreads(), 2);
    // linkThreads() counts over the whole process, in which the phone lives too, so both ends must
    // be gone before the count can be expected to be zero.
    p.reset();
    server.reset();
    EXPECT_EQ(test::linkThreads(), 0);
}

TEST_F(LinkTransfer, AFamilyMemberIsServedByItsThirtyTwoDigitAudioID)
{
    auto p = pairedPhone("Kitchen");
    ASSERT_TRUE(connect(*p));
    const std::string family(32, 'f');
    // The library's ID carries the suffix "#2", but the request below names just the 32 characters
    // before it, and the server must still find this song.
    addSong(family + "#2", "F/F/01 Member.mp3", "member");
    std::optional<LinkPeer::FetchResult> result;
    p->peer()->fetch(FileRef{family, std::nullopt}, dir / "member", std::nullopt, {}, [&](LinkPeer::FetchResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<std::string>(*result));
    EXPECT_EQ(test::readFile(dir / "member"), "member");
}

TEST_F(LinkTransfer, ASongTheLibraryLacksIsUnavailable)
{
    auto p = pairedPhone("Kitchen");
    ASSERT_TRUE(connect(*p));
    // A library song whose file has become a folder can't be read as a song either.
    addSong(std::string(32, 'd'), "D/D/01 D.mp3", "d");
    std::filesystem::remove(music.root / "D/D/01 D.mp3");
    std::filesystem::create_directory(music.root / "D/D/01 D.mp3");
    // An unknown audio ID, an unknown MD5, and a song the library does list but can't read. To the
    // phone all three look the same, and none leaves a file behind.
    for (const FileRef& ref : {FileRef{std::string(32, '9'), std::nullopt}, FileRef{std::nullopt, std::string(32, '1')},
                               FileRef{std::string(32, 'd'), std::nullopt}}) {
        std::optional<LinkPeer::FetchResult> result;
        p->peer()->fetch(ref, dir / "none", std::nullopt, {}, [&](LinkPeer::FetchResult r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(std::holds_alternative<LinkTransferError>(*result));
        EXPECT_EQ(std::get<LinkTransferError>(*result), LinkTransferError::unavailable);
        EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    }
}

// Chunks carry no reference: two files served at once would interleave into garbage.
TEST_F(LinkTransfer, RequestsFromOnePhoneAreServedOneFileAtATime)
{
    auto p = pairedPhone("Kitchen");
    addSong(std::string(32, 'a'), "A/A/01 A.mp3", std::string((3 << 20) + 5, 'a'));
    addSong(std::string(32, 'b'), "B/B/01 B.mp3", std::string((2 << 20) + 7, 'b'));
    auto raw = rawPhone("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return raw->welcomed; }));
    std::vector<std::string> events;
    // Each file consists of one letter repeated, so the first byte of a chunk tells which song it
    // belongs to.
    raw->link->onChunk = [&](QByteArray bytes) { events.push_back(std::string(1, bytes.at(0))); };
    raw->link->onMessage = [&](const LinkMessage& m) {
        if (auto* start = std::get_if<Link::FileStart>(&m))
            events.push_back("start " + start->ref.audioID->substr(0, 1));
        if (auto* end = std::get_if<Link::FileEnd>(&m))
            events.push_back("end " + end->ref.audioID->substr(0, 1));
    };
    // Both requests go out back to back, without waiting for the first song, so the server has to
    // queue the second.
    raw->link->send(Link::FileRequest{FileRef{std::string(32, 'a'), std::nullopt}});
    raw->link->send(Link::FileRequest{FileRef{std::string(32, 'b'), std::nullopt}});
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back() == "end b"; }));
    // 3 MiB and 5 bytes make three full chunks and a short one, hence four "a"; 2 MiB and 7 bytes
    // make three "b". An "a" after "start b" would mean the two songs were mixed.
    std::vector<std::string> expected{"start a", "a", "a", "a", "a", "end a", "start b", "b", "b", "b", "end b"};
    EXPECT_EQ(events, expected);
}

// A song is read and hashed on a thread of its own while the connection sends it: a phone that
// leaves mid-song ends that thread with its connection, and the song is whole for the next one.
TEST_F(LinkTransfer, APhoneThatLeavesMidSongLeavesTheSongWholeForTheNextConnection)
{
    auto p = pairedPhone("Kitchen");
    const std::string audioID(32, 'l');
    std::string bytes(24 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) >> 7);
    addSong(audioID, "L/L/01 Long.mp3", bytes);
    auto raw = rawPhone("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return raw->welcomed; }));
    int chunks = 0;
    raw->link->onChunk = [&](QByteArray) { ++chunks; };
    raw->link->send(Link::FileRequest{FileRef{audioID, std::nullopt}});
    ASSERT_TRUE(waitUntil([&] { return chunks > 0; }));
    // Destroying the raw phone closes its connection mid-song. The wait that follows makes sure
    // the old peer is gone, so that connect() can't take it for the new one.
    raw.reset();
    ASSERT_TRUE(waitUntil([&] { return server->peer("Kitchen-ID") == nullptr; }));

    ASSERT_TRUE(connect(*p));
    std::optional<LinkPeer::FetchResult> result;
    p->peer()->fetch(FileRef{audioID, std::nullopt}, dir / "long", std::nullopt, {}, [&](LinkPeer::FetchResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    ASSERT_TRUE(std::holds_alternative<std::string>(*result));
    EXPECT_EQ(std::get<std::string>(*result), md5(bytes));
    EXPECT_EQ(test::readFile(dir / "long"), bytes);
}

// The computer fetching from a phone that misbehaves in each way. A size announced other than
// the one the phone listed, or more than the disk has free, is refused before a byte is written.
TEST_F(LinkTransfer, AFetchFromThePhoneChecksSizeAndDigestAndNeverWaitsForever)
{
    auto p = pairedPhone("Kitchen");
    const std::string bytes = "0123456789";
    const FileRef ref{std::string(32, 'c'), md5(bytes)};
    // One way for the phone to answer, and what must come of it. A fetch ends in one of three
    // types: the digest as std::string, a LinkTransferError, or a QString with the text of a file
    // error.
    struct Case {
        const char* name;
        std::function<void(LinkConnection&)> answer;
        std::optional<LinkTransferError> error;  // none: the fetch works, unless a file error is given
        // Passed to fetch as the size the phone listed earlier; without a value the announced size
        // has nothing to match.
        std::optional<int64_t> listed = {};
        std::optional<QString> fileError = {};
    };
    // 2^62 still fits in int64_t and is beyond the free space of a disk. It is used twice below:
    // with 10 listed it must end as corrupted, so the listed size is checked before the disk; with
    // nothing listed it must end in the text about room.
    const int64_t huge = int64_t(1) << 62;
    const QByteArray body = QByteArray::fromStdString(bytes);
    const Case cases[] = {
        {"whole",
         [&](LinkConnection& l) {
             // The 10 bytes come as chunks of 4 and 6, so the digest has to run on across chunks.
             l.send(Link::FileStart{ref, 10});
             l.sendChunk(body.left(4));
             l.sendChunk(body.mid(4));
             l.send(Link::FileEnd{ref, md5(bytes)});
         },
         std::nullopt},
        {"digest differs",
         [&](LinkConnection& l) {
             // The size is right here, so only the digest can give the error away.
             l.send(Link::FileStart{ref, 10});
             l.sendChunk(body);
             l.send(Link::FileEnd{ref, md5("other")});
         },
         LinkTransferError::corrupted},
        {"fewer bytes than announced",
         [&](LinkConnection& l) {
             // The digest fits the 10 bytes that were sent; what fails is the count, 10 against
             // the 11 announced.
             l.send(Link::FileStart{ref, 11});
             l.sendChunk(body);
             l.send(Link::FileEnd{ref, md5(bytes)});
         },
         LinkTransferError::corrupted},
        {"more bytes than announced, and no end",
         [&](LinkConnection& l) {
             // No FileEnd follows, so the fetch has to fail on the excess itself, 10 bytes against
             // 4; waiting for the end would give stalled instead of corrupted.
             l.send(Link::FileStart{ref, 4});
             l.sendChunk(body);
         },
         LinkTransferError::corrupted},
        {"unavailable",
         [&](LinkConnection& l) {
             // A start for another reference must not be taken for this fetch; the FileUnavailable
             // for the right one ends it.
             l.send(Link::FileStart{FileRef{std::string(32, 'x'), std::nullopt}, 3});
             l.send(Link::FileUnavailable{ref});
         },
         LinkTransferError::unavailable},
        {"gone in the middle",
         [&](LinkConnection& l) {
             // Three of ten bytes, then the connection goes: the error must name the lost
             // connection, not a damaged file.
             l.send(Link::FileStart{ref, 10});
             l.sendChunk(body.left(3));
             l.cancelLater(100);
         },
         LinkTransferError::disconnected},
        {"silent after starting", [&](LinkConnection& l) { l.send(Link::FileStart{ref, 10}); },
         LinkTransferError::stalled},
        {"whole, as listed",
         [&](LinkConnection& l) {
             l.send(Link::FileStart{ref, 10});
             l.sendChunk(body);
             l.send(Link::FileEnd{ref, md5(bytes)});
         },
         std::nullopt, 10},
        {"a byte more than listed, whole as announced",
         [&](LinkConnection& l) {
             // The 11 bytes agree with their own announcement and digest, so only the comparison
             // with the 10 listed can refuse them.
             l.send(Link::FileStart{ref, 11});
             l.sendChunk(body + "!");
             l.send(Link::FileEnd{ref, md5(bytes + "!")});
         },
         LinkTransferError::corrupted, 10},
        {"2^62 bytes where 10 were listed", [&](LinkConnection& l) { l.send(Link::FileStart{ref, huge}); },
         LinkTransferError::corrupted, 10},
        {"more than the disk has free", [&](LinkConnection& l) { l.send(Link::FileStart{ref, huge}); }, std::nullopt,
         std::nullopt, "There isn't room on the disk for the song."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = answering([&](LinkConnection& link, const FileRef&) { c.answer(link); });
        // Both ends have to be ready: the phone has seen its Welcome, and the server lists the
        // peer, which is dereferenced just below.
        ASSERT_TRUE(waitUntil([&] { return raw->welcomed && server->peer("Kitchen-ID"); }));
        std::optional<LinkPeer::FetchResult> result;
        // The same path serves every case and isn't cleared between them. "whole" leaves a file
        // here, and the failing case after it expects none, so a failed fetch must also take away
        // what stood at its destination before, even when it is refused at the start.
        const auto destination = dir / "fetched.m4a";
        server->peer("Kitchen-ID")->fetch(ref, destination, c.listed, {}, [&](LinkPeer::FetchResult r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
        if (c.fileError) {
            ASSERT_TRUE(std::holds_alternative<QString>(*result));
            EXPECT_EQ(std::get<QString>(*result), *c.fileError);
            EXPECT_FALSE(std::filesystem::exists(destination));
        } else if (c.error) {
            ASSERT_TRUE(std::holds_alternative<LinkTransferError>(*result));
            EXPECT_EQ(std::get<LinkTransferError>(*result), *c.error);
            EXPECT_FALSE(std::filesystem::exists(destination));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(*result));
            EXPECT_EQ(test::readFile(destination), bytes);
        }
        // A stall costs the phone its connection, since the fetch can't tell whether the missing
        // bytes will still come.
        if (c.error == LinkTransferError::stalled) {
            EXPECT_TRUE(waitUntil([&] { return raw->closed; })) << "a stalled phone is dropped";
        }
        // The next case connects under the same ID, so the server must have let go of this peer
        // first; otherwise peer() could return the old one.
        raw.reset();
        ASSERT_TRUE(waitUntil([&] { return !server->peer("Kitchen-ID"); }));
    }
}

// Chunks carry no reference: the rest of a song refused on the way must not become the start
// of the next one asked for.
TEST_F(LinkTransfer, TheRestOfARefusedSongIsLetGoAndTheNextArrivesWhole)
{
    auto p = pairedPhone("Kitchen");
    const FileRef first{std::string(32, '1'), std::nullopt};
    const FileRef second{std::string(32, '2'), std::nullopt};
    // How the first song is refused: by the size listed against the one announced, or by the bytes
    // that arrive.
    struct Case {
        const char* name;
        std::optional<int64_t> listed;
        int64_t announced;
        std::vector<QByteArray> chunks;
    };
    // The first case is refused at its FileStart, 11 against 10, with both chunks still to come.
    // The second is refused at its first chunk, 5 bytes against 4, with one chunk still to come.
    const Case cases[] = {
        {"announced other than listed", 10, 11, {"01234", "56789!"}},
        {"more bytes than announced", std::nullopt, 4, {"01234", "56789"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = answering([&](LinkConnection& link, const FileRef& ref) {
            if (ref == first) {
                link.send(Link::FileStart{first, c.announced});
                QByteArray all;
                for (const QByteArray& chunk : c.chunks) {
                    link.sendChunk(chunk);
                    all += chunk;
                }
                // The digest is true to what was sent, so the refusal rests on the size alone. All
                // of the first song, its end included, is sent before this handler can see the
                // second request.
                link.send(Link::FileEnd{first, md5(all.toStdString())});
            } else if (ref == second) {
                link.send(Link::FileStart{second, 5});
                link.sendChunk("hello");
                link.send(Link::FileEnd{second, md5("hello")});
            }
        });
        ASSERT_TRUE(waitUntil([&] { return raw->welcomed && server->peer("Kitchen-ID"); }));
        // The pointer is used again inside the callback below, so the phone has to stay connected
        // until the second song is there; raw is reset only after that.
        LinkPeer* peer = server->peer("Kitchen-ID");
        std::optional<LinkPeer::FetchResult> refused;
        std::optional<LinkPeer::FetchResult> next;
        // As a sync does: the next song is asked for as soon as the one before has ended.
        peer->fetch(first, dir / "first", c.listed, {}, [&](LinkPeer::FetchResult r) {
            refused = r;
            peer->fetch(second, dir / "second", std::nullopt, {}, [&](LinkPeer::FetchResult r) { next = r; });
        });
        // Waiting for the second result covers the first as well, because the second fetch is
        // started from the callback of the first.
        ASSERT_TRUE(waitUntil([&] { return next.has_value(); }, 10000));
        ASSERT_TRUE(std::holds_alternative<LinkTransferError>(*refused));
        EXPECT_EQ(std::get<LinkTransferError>(*refused), LinkTransferError::corrupted);
        EXPECT_FALSE(std::filesystem::exists(dir / "first"));
        ASSERT_TRUE(std::holds_alternative<std::string>(*next));
        EXPECT_EQ(test::readFile(dir / "second"), "hello");
        raw.reset();
        ASSERT_TRUE(waitUntil([&] { return !server->peer("Kitchen-ID"); }));
    }
}

TEST_F(LinkTransfer, AHelloNamingAnotherPairedPhoneIsToldGoodbye)
{
    auto a = pairedPhone("A");
    auto b = pairedPhone("B");
    ASSERT_TRUE(waitUntil([&] { return server->phones().size() == 2; }));
    // The connection proves itself with A's key but says it is B. The Goodbye must be the first
    // message it gets, and neither ID may end up with a peer.
    auto raw = rawPhone("A-ID", "B-ID");
    ASSERT_TRUE(waitUntil([&] { return raw->closed; }));
    EXPECT_FALSE(raw->welcomed);
    ASSERT_FALSE(raw->received.empty());
    EXPECT_TRUE(std::holds_alternative<Link::Goodbye>(raw->received.front()));
    EXPECT_FALSE(server->peer("B-ID"));
    EXPECT_FALSE(server->peer("A-ID"));
}

TEST_F(LinkTransfer, AWaitForPlaylistsEndsWhenThePhoneAnswersLeavesIsUnpairedOrStaysSilent)
{
    auto p = pairedPhone("Kitchen");
    p->setPlaylists({LinkPlaylist{"0E5A1B2C-0000-4000-8000-000000000001", "Run", {}}});
    ASSERT_TRUE(connect(*p));
    std::optional<LinkServer::PlaylistsResult> result;
    server->requestPlaylists("Kitchen-ID", [&](LinkServer::PlaylistsResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<std::vector<LinkPlaylist>>(*result));
    EXPECT_EQ(std::get<std::vector<LinkPlaylist>>(*result).at(0).name, "Run");

    auto raw = rawPhone("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return raw->welcomed && server->peer("Kitchen-ID"); }));
    result.reset();
    server->requestPlaylists("Kitchen-ID", [&](LinkServer::PlaylistsResult r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // No song was involved and nothing was dropped: the text says what happened.
    EXPECT_EQ(std::get<LinkTransferError>(*result), LinkTransferError::noAnswer);
    EXPECT_EQ(describe(LinkTransferError::noAnswer), "The phone didn't send its playlists in time.");
    EXPECT_TRUE(server->peer("Kitchen-ID")) << "the phone stays connected";

    result.reset();
    server->requestPlaylists("Kitchen-ID", [&](LinkServer::PlaylistsResult r) { result = r; });
    // The phone goes while the request is open. The wait must end as disconnected; noAnswer would
    // mean that it had simply run out its 600 ms.
    raw.reset();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(std::get<LinkTransferError>(*result), LinkTransferError::disconnected);

    raw = rawPhone("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return raw->welcomed && server->peer("Kitchen-ID"); }));
    result.reset();
    server->requestPlaylists("Kitchen-ID", [&](LinkServer::PlaylistsResult r) { result = r; });
    // Unpairing drops the phone as well, so the caller gets the same error as when the phone
    // leaves by itself.
    server->unpair("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(std::get<LinkTransferError>(*result), LinkTransferError::disconnected);
}

// A report is read once, on the connection's thread, and kept once: the phone list and every
// reload share it, and the library keeps it for the next start.
TEST_F(LinkTransfer, APhonesReportIsKeptOnceAndSharedByEveryReader)
{
    auto p = pairedPhone("Kitchen");
    auto raw = rawPhone("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return raw->welcomed; }));
    PhoneReport report;
    report.modelIdentifier = "iPhone17,1";
    // Three songs with different digests against an empty library, so the phone list must count
    // three as not on the computer.
    for (int i = 0; i < 3; ++i)
        report.songs.push_back(PhoneReport::Song{.md5 = std::string(31, 'a') + char('0' + i), .title = "Song"});
    raw->link->send(Link::Report{report});
    // Looks the phone up afresh on each call instead of keeping a pointer, as the list may be
    // rebuilt by a reload and the server itself is replaced further down. Null while no phone is
    // listed.
    auto listed = [&]() -> const LinkServer::Phone* {
        return server->phones().empty() ? nullptr : &server->phones()[0];
    };
    ASSERT_TRUE(waitUntil([&] { return listed() && listed()->report && listed()->notOnComputer == 3; }));
    EXPECT_EQ(*listed()->report, report);
    // Compared by address after the reload: an equal report at another address would mean it had
    // been read a second time.
    const PhoneReport* kept = listed()->report.get();
    bool reloaded = false;
    server->reloadPhones([&] { reloaded = true; });
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    EXPECT_EQ(listed()->report.get(), kept) << "shared, not read again";

    // The next start reads what the library kept once the write of the report has landed.
    raw.reset();
    QThreadPool::globalInstance()->waitForDone();
    // makeServer() runs before the assignment destroys the old server, so for a moment both exist
    // over the same library. The new one has received nothing from a phone, so the report it lists
    // can only come from the library.
    server = makeServer();
    reloaded = false;
    server->reloadPhones([&] { reloaded = true; });
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    ASSERT_TRUE(listed() && listed()->report);
    EXPECT_EQ(*listed()->report, report);
}

TEST_F(LinkTransfer, UnpairingTellsThePhoneAndForgetsItsKey)
{
    auto p = pairedPhone("Kitchen");
    ASSERT_TRUE(connect(*p));
    QString reason;
    p->saidGoodbye = [&](QString r) { reason = r; };
    server->unpair("Kitchen-ID");
    ASSERT_TRUE(waitUntil([&] { return reason == "unpaired" && server->phones().empty(); }));
    EXPECT_FALSE(p->hasKey());
    // A fresh LinkSecrets reads the file again, so this shows the key is gone from the disk and
    // not just from the server's memory.
    EXPECT_FALSE(LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key("Kitchen-ID"));
    // With no paired phone left, the port for paired connections goes back to 0, the value that
    // the fixture's pair() takes as not listening.
    EXPECT_TRUE(waitUntil([&] { return server->pairedPort() == 0; }));
}

TEST_F(LinkTransfer, APhoneThatSaysItIsUnpairedIsForgotten)
{
    auto p = pairedPhone("Kitchen");
    ASSERT_TRUE(connect(*p));
    // The other direction: here the phone ends the pairing and the computer has to drop it from
    // its list.
    p->unpair();
    ASSERT_TRUE(waitUntil([&] { return server->phones().empty(); }));
}

TEST_F(LinkTransfer, TheStandInCarriesOutASyncPlan)
{
    auto p = pairedPhone("Kitchen");
    test::makeAudio(dir / "old.mp3", 0.5);
    // The phone's own song isn't named in the plan below, which is why the sync is expected to
    // remove it.
    p->addSong(dir / "old.mp3");
    ASSERT_TRUE(connect(*p));
    addSong(std::string(32, 'd'), "D/D/01 New.mp3", std::string(5000, 'd'));
    SyncPlan plan;
    plan.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    plan.computerName = server->computerName();
    plan.manifestName = "Gym";
    // `songs` is what the phone should hold in the end, `add` the files it has to fetch for that.
    // The 5000 in `add` has to match the file written above, since a fetch checks sizes.
    plan.songs = {std::string(32, 'd')};
    plan.add = {SyncPlan::File{std::string(32, 'd'), 5000, "D/D/01 New.mp3", "New", "D"}};
    std::vector<std::pair<LinkSyncProgress, bool>> progress;
    server->onSyncProgress = [&](const std::string& id, const LinkSyncProgress& pr, bool done) {
        EXPECT_EQ(id, "Kitchen-ID");
        progress.emplace_back(pr, done);
    };
    ASSERT_TRUE(server->send("Kitchen-ID", Link::SyncPlanMessage{plan}));
    // Progress may be reported many times; only a report with the flag `done` set carries the
    // final counts looked at below.
    ASSERT_TRUE(waitUntil([&] { return !progress.empty() && progress.back().second; }));
    const LinkSyncProgress& done = progress.back().first;
    EXPECT_EQ(done.planID, plan.id);
    EXPECT_EQ(done.added, 1);
    EXPECT_EQ(done.removed, 1);
    EXPECT_FALSE(done.failure);
    ASSERT_EQ(p->songs().size(), 1u);
    EXPECT_EQ(p->songs()[0].song.audioID, std::string(32, 'd'));
    EXPECT_EQ(test::readFile(p->fileOf(p->songs()[0])), std::string(5000, 'd'));
}

}
}
