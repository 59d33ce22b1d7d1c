/*
 * Checks event subscriptions end to end on loopback: a test builds a request, passes it straight
 * to handle(), and reads the notices that arrive at a Listener. The values in a notice come from a
 * callback the test supplies, so a test typically sets an atomic, calls changed() and waits for
 * the next request. The Listener's sockets live on the test's thread and take in data only while
 * the event loop runs, which is why waits go through QTest::qWaitFor. Delays and timeouts are
 * chosen per test so that just the behaviour under test can end a wait.
 */
#include "mediaserver/EventSubscriptions.h"

#include "support/LogCapture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace folvia;

namespace {

// A subscriber's callback on loopback: takes NOTIFY requests and answers each with `status`.
class Listener {
public:
    // With an empty answer the request is taken and recorded, but nothing is written back, so the
    // sender is left waiting for its own timeout.
    explicit Listener(QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") : answer_(std::move(answer))
    {
        // Port 0 lets the system pick a free port; url() reads back the one chosen.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    // A request may arrive in pieces, so bytes are gathered per socket until the
                    // head and the whole body are there.
                    buffers_[socket] += socket->readAll();
                    QByteArray& buffer = buffers_[socket];
                    const qsizetype end = buffer.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const qsizetype lengthAt = buffer.toLower().indexOf("content-length: ");
                    // The search runs on a lower-cased copy, whose offsets are the same as in the
                    // buffer; 16 is the length of "content-length: ". Without the header the body
                    // counts as empty.
                    const int length = lengthAt < 0 ? 0 : buffer.mid(lengthAt + 16, buffer.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
                    if (buffer.size() < end + 4 + length)
                        return;
                    // The blank line takes 4 bytes: a head ending at offset 100 with a body of 50
                    // makes a request of 154 bytes. The request is recorded before it is answered.
                    requests.push_back(buffer.left(end + 4 + length));
                    buffer.remove(0, end + 4 + length);
                    socket->write(answer_);
                });
            }
        });
    }
    QString url() const { return QString("http://127.0.0.1:%1/cb").arg(server_.serverPort()); }
    // The SEQ header of each request received.
    std::vector<int> seqs() const
    {
        std::vector<int> out;
        for (const QByteArray& request : requests) {
            const qsizetype at = request.indexOf("SEQ: ");
            // 5 is the length of "SEQ: ", so "SEQ: 12" gives 12.
            out.push_back(request.mid(at + 5, request.indexOf("\r\n", at) - at - 5).toInt());
        }
        return out;
    }

    // Whole requests, head and body, in the order they were completed across all connections.
    std::vector<QByteArray> requests;

private:
    QByteArray answer_;
    QTcpServer server_;
    // Keyed by socket, because several notices can be arriving on different connections at once
    // and their bytes must not mix.
    std::map<QTcpSocket*, QByteArray> buffers_;
};

HttpRequest subscribe(const QString& path, std::map<QString, QString> headers)
{
    HttpRequest request;
    request.method = "SUBSCRIBE";
    request.path = path;
    request.remote = "127.0.0.1";
    request.headers = std::move(headers);
    return request;
}

QString header(const HttpResponse& response, const QString& name)
{
    // The name must match exactly, case included; the first match wins and a missing header gives
    // an empty string.
    for (const auto& [key, value] : response.headers)
        if (key == name)
            return value;
    return {};
}

}

TEST(EventSubscriptions, SubscribersGetTheStateThenOneBurstPerChangeWithRisingKeys)
{
    // Atomic because the values callback may read it while the test is changing it.
    std::atomic<int> updateID = 7;
    EventSubscriptions events(
        [&](const QString& service) -> std::optional<EventSubscriptions::Values> {
            if (service != "ContentDirectory")
                return std::nullopt;
            // The second value consists of XML's special characters, to show that values are
            // escaped in the notice.
            return EventSubscriptions::Values{{"SystemUpdateID", QString::number(updateID.load())}, {"ContainerUpdateIDs", "<&>"}};
        },
        {.initialDelayMs = 10, .burstSpacingMs = 300, .requestTimeoutMs = 2000});
    // The spacing of 300 ms set above leaves time for the two later changes to fall into one
    // burst, while the 10 ms delay brings the first notice quickly.
    Listener listener;
    const HttpResponse answer =
        events.handle(subscribe("/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<" + listener.url() + ">"}}));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(header(answer, "SID").startsWith("uuid:"));
    EXPECT_EQ(header(answer, "TIMEOUT"), "Second-1800");
    // The first notice comes without any call to changed(): it carries the state at the time of
    // subscribing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.requests.size() == 1; }, 10'000));
    EXPECT_TRUE(listener.requests[0].contains("<SystemUpdateID>7</SystemUpdateID>"));
    EXPECT_TRUE(listener.requests[0].contains("&lt;&amp;&gt;"));
    EXPECT_TRUE(listener.requests[0].contains("NTS: upnp:propchange"));

    // The first change goes out at once; changes within the spacing after it make one burst
    // with the newest values.
    updateID = 8;
    events.changed("ContentDirectory");
    // The notice has to arrive before the value moves on, or it could carry 9 instead of 8.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.requests.size() == 2; }, 10'000));
    EXPECT_TRUE(listener.requests[1].contains("<SystemUpdateID>8</SystemUpdateID>"));
    updateID = 9;
    events.changed("ContentDirectory");
    updateID = 10;
    events.changed("ContentDirectory");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.requests.size() == 3; }, 10'000));
    // Had the change to 9 gone out by itself, this third notice would hold 9.
    EXPECT_TRUE(listener.requests[2].contains("<SystemUpdateID>10</SystemUpdateID>"));
    // The first state, the change to 8, and the burst for 9 and 10 make three notices with keys 0,
    // 1 and 2.
    EXPECT_EQ(listener.seqs(), (std::vector<int>{0, 1, 2}));
}

TEST(EventSubscriptions, RequestsThatCannotSubscribeAreRefused)
{
    // An empty set of values is enough to make a service known; nullopt is what marks an unknown
    // one and leads to 404.
    EventSubscriptions events([](const QString& service) -> std::optional<EventSubscriptions::Values> {
        if (service == "ContentDirectory" || service == "X_MS_MediaReceiverRegistrar")
            return EventSubscriptions::Values{};
        return std::nullopt;
    });
    struct Case {
        const char* method;
        const char* path;
        std::map<QString, QString> headers;
        int status;
    };
    // An unknown service or path gives 404. A missing or unusable nt or callback, and a sid nobody
    // holds, give 412, while a sid together with nt or callback gives 400. One foreign address
    // spoils the whole callback list even after a usable one, and a host name is refused although
    // localhost is taken. The last row is the one that succeeds.
    const Case cases[] = {
        {"SUBSCRIBE", "/event/Nope", {{"nt", "upnp:event"}, {"callback", "<http://127.0.0.1/>"}}, 404},
        {"SUBSCRIBE", "/other/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<http://127.0.0.1/>"}}, 404},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"callback", "<http://127.0.0.1/>"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"nt", "upnp:event"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<https://127.0.0.1/>"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<http://127.0.0.1/"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<http://192.0.2.7/>"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<http://127.0.0.1/><http://192.0.2.7/>"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<http://somehost/>"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"sid", "uuid:nope"}}, 412},
        {"SUBSCRIBE", "/event/ContentDirectory", {{"sid", "uuid:nope"}, {"nt", "upnp:event"}}, 400},
        {"UNSUBSCRIBE", "/event/ContentDirectory", {}, 412},
        {"UNSUBSCRIBE", "/event/ContentDirectory", {{"sid", "uuid:nope"}}, 412},
        {"UNSUBSCRIBE", "/event/ContentDirectory", {{"sid", "uuid:nope"}, {"callback", "<http://127.0.0.1/>"}}, 400},
        {"SUBSCRIBE", "/event/X_MS_MediaReceiverRegistrar", {{"nt", "upnp:event"}, {"callback", "<http://localhost:9/>"}}, 200},
    };
    for (const Case& c : cases) {
        HttpRequest request = subscribe(c.path, c.headers);
        // The helper builds a SUBSCRIBE, so the method is replaced for the UNSUBSCRIBE rows.
        request.method = c.method;
        EXPECT_EQ(events.handle(request).status, c.status) << c.method << " " << c.path;
    }
    // The accepted last row is the sole entry: a refused request must leave nothing behind.
    EXPECT_EQ(events.count(), 1);
}

TEST(EventSubscriptions, DozensOfHostsSubscribeEachWithinItsShareAndRenewalsLast)
{
    // The first notices wait far longer than the test, so nothing is ever sent to these hosts.
    EventSubscriptions events([](const QString&) { return std::optional<EventSubscriptions::Values>(EventSubscriptions::Values{}); },
                              {.initialDelayMs = 3'600'000, .burstSpacingMs = 10, .requestTimeoutMs = 2000});
    const auto request = [](int host, std::map<QString, QString> headers) {
        HttpRequest made = subscribe("/event/ContentDirectory", std::move(headers));
        made.remote = QString("10.0.%1.%2").arg(host / 200).arg(host % 200 + 1);
        return made;
    };
    // The callback names the same address the request comes from.
    const auto one = [&](int host) {
        return events.handle(request(host, {{"nt", "upnp:event"},
                                            {"callback", QString("<http://10.0.%1.%2:9/>").arg(host / 200).arg(host % 200 + 1)}}));
    };
    // Fifty hosts with their twenty each fill the table.
    const int hosts = 50;
    // The host is kept beside the SID so that a renewal can be sent from the address that
    // subscribed.
    std::vector<std::pair<int, QString>> sids;
    for (int host = 0; host < hosts; ++host)
        for (int i = 0; i < EventSubscriptions::maxPerHost; ++i) {
            const HttpResponse response = one(host);
            ASSERT_EQ(response.status, 200) << host << " " << i;
            sids.emplace_back(host, header(response, "SID"));
        }
    // This holds while fifty times maxPerHost equals maxSubscriptions; if either constant changes,
    // the number of hosts has to change with it.
    EXPECT_EQ(events.count(), EventSubscriptions::maxSubscriptions);
    // A host past its share, and a newcomer once the table is full.
    EXPECT_EQ(one(0).status, 503);
    EXPECT_EQ(one(hosts).status, 503);
    // Every subscriber can keep its subscriptions, and a renewal takes no new place.
    for (const auto& [host, sid] : sids)
        ASSERT_EQ(events.handle(request(host, {{"sid", sid}})).status, 200) << sid.toStdString();
    EXPECT_EQ(events.count(), EventSubscriptions::maxSubscriptions);
    // Leaving frees one place, so the newcomer that was just answered 503 now gets 200.
    HttpRequest leave = request(sids.front().first, {{"sid", sids.front().second}});
    leave.method = "UNSUBSCRIBE";
    EXPECT_EQ(events.handle(leave).status, 200);
    EXPECT_EQ(one(hosts).status, 200);
    events.stop();
    // This host has never subscribed and the table is empty after stop(), so neither the share nor
    // the table's size explains the refusal.
    EXPECT_EQ(one(hosts + 1).status, 503);
    EXPECT_EQ(events.count(), 0);
}

TEST(EventSubscriptions, ASlowSubscriberHasOneNoticeWaitingWithTheNewestValues)
{
    // The callback takes the first notice and never answers: while it waits, three bursts go
    // out, and the subscriber is then sent one notice with the newest values, not three.
    std::atomic<int> updateID = 1;
    // Counts how often the values are fetched. It shows that a burst was made even though no
    // request reaches the listener for it.
    std::atomic<int> asked = 0;
    EventSubscriptions events(
        [&](const QString&) {
            ++asked;
            return std::optional<EventSubscriptions::Values>(EventSubscriptions::Values{{"SystemUpdateID", QString::number(updateID.load())}});
        },
        {.initialDelayMs = 10, .burstSpacingMs = 10, .requestTimeoutMs = 3000});
    // Nothing is ever answered, so the first delivery ends with the 3000 ms request timeout.
    Listener silent("");
    ASSERT_EQ(events.handle(subscribe("/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<" + silent.url() + ">"}}))
                  .status,
              200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests.size() == 1; }, 10'000));
    for (int i = 2; i <= 4; ++i) {
        updateID = i;
        // Noted before changed(), so a fetch that happens at once is not missed. Waiting for a
        // fetch on each round keeps the three changes from merging into a single burst.
        const int before = asked;
        events.changed("ContentDirectory");
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked > before; }, 10'000));
    }
    // The second notice can come only after the first has timed out, so this wait is longer than
    // the others.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests.size() == 2; }, 20'000));
    EXPECT_TRUE(silent.requests[1].contains("<SystemUpdateID>4</SystemUpdateID>")) << silent.requests[1].toStdString();
    // Keys count the notices sent, not the bursts: the values 2 and 3 were replaced while waiting
    // and used up no key.
    EXPECT_EQ(silent.seqs(), (std::vector<int>{0, 1}));
}

TEST(EventSubscriptions, ARedirectIsNotFollowedAndThreeFailuresEndTheSubscription)
{
    // Declared first, because its address goes into the redirect below.
    Listener elsewhere;
    Listener redirecting("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url().toUtf8() + "\r\nContent-Length: 0\r\n\r\n");
    EventSubscriptions events([](const QString&) { return std::optional<EventSubscriptions::Values>(EventSubscriptions::Values{}); },
                              {.initialDelayMs = 10, .burstSpacingMs = 10, .requestTimeoutMs = 2000});
    ASSERT_EQ(events.handle(subscribe("/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", "<" + redirecting.url() + ">"}}))
                  .status,
              200);
    events.changed("ContentDirectory");
    // The first state and the first change must both have been answered with the redirect before
    // the next change, so that the three failures come from three separate notices.
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirecting.requests.size() >= 2; }, 10'000));
    events.changed("ContentDirectory");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() == 0; }, 10'000));
    // Three notices made three requests, so a failed one is not sent again.
    EXPECT_EQ(redirecting.requests.size(), 3u);
    EXPECT_TRUE(elsewhere.requests.empty());
}

TEST(EventSubscriptions, StoppingWhileNoticesWaitForTheirAnswersEndsThemAndTriesNoOtherCallback)
{
    // Subscribers whose first callback takes the notice and never answers: stopping finds every
    // delivery waiting, and must neither walk its list of them as they end nor move on to the
    // next callback.
    test::LogCapture logs;
    Listener silent("");
    Listener second;
    // With a timeout of 60 s, the deliveries are still waiting when stop() is called and cannot
    // have ended by themselves.
    EventSubscriptions events([](const QString&) { return std::optional<EventSubscriptions::Values>(EventSubscriptions::Values{}); },
                              {.initialDelayMs = 10, .burstSpacingMs = 10, .requestTimeoutMs = 60'000});
    // Both callbacks go into one header, each in its own angle brackets; the first is the one that
    // never answers.
    const QString callbacks = "<" + silent.url() + "><" + second.url() + ">";
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(events.handle(subscribe("/event/ContentDirectory", {{"nt", "upnp:event"}, {"callback", callbacks}})).status, 200);
    // One open request per subscriber shows that all three deliveries are under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests.size() == 3; }, 10'000));
    events.stop();
    EXPECT_EQ(events.count(), 0);
    EXPECT_TRUE(second.requests.empty());
    // An attempt on the second callback may not have reached its listener yet, since that needs
    // the event loop, so the debug log is searched for its address as well.
    EXPECT_FALSE(logs.has(QtDebugMsg, "folvia.mediaserver", {second.url()}));
}
