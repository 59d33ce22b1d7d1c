#pragma once

#include "sharing/SonosPlayer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace folvia::test {

// A Sonos player as far as the app talks to one: an HTTP server with its device description
// and its ContentDirectory's SOAP actions, and an SSDP responder that answers searches for
// ZonePlayer devices. Runs on the test's thread, answering from its event loop.
class FakeSonos : public QObject {
    Q_OBJECT
public:
    explicit FakeSonos(QHostAddress address = QHostAddress::LocalHost, QObject* parent = nullptr);

    uint16_t port() const { return server_.serverPort(); }
    QHostAddress address() const { return address_; }
    SonosPlayer player() const;

    // The SSDP responder, on `port` (with the group joined when `group` is given).
    bool answerSearches(uint16_t ssdpPort, const QHostAddress& group = {});
    uint16_t ssdpPort() const { return ssdp_.localPort(); }
    // The LOCATION its SSDP answers give; its own description by default.
    QString location;

    // What it answers.
    QString room = "Kitchen";
    QString udn = "uuid:RINCON_000E58A0B1C201400";
    bool indexing = false;
    QString lastIndexChange = "S:2024-05-01 10:20:30";
    std::vector<SonosTrack> tracks;
    // The TotalMatches reported for A:TRACKS; the number of tracks when negative.
    int64_t reportedTotal = -1;
    // Every page of A:TRACKS is the first one again (a player that ignores StartingIndex).
    bool repeatFirstPage = false;
    // Every page reports a total just past itself, so the list seems never to end.
    bool totalGrows = false;
    // Tracks past `tracks` are made up as asked for, so the list really never ends.
    bool inventTracks = false;
    // At most this many tracks a page, whatever was asked for; 0 for no limit.
    int64_t pageSize = 0;
    std::vector<QString> shares = {"//192.168.1.20/Folvia"};
    int albums = 3;
    int artists = 2;
    int httpStatus = 200;
    // Bytes of padding added to every answer (to exceed the client's limit).
    qint64 padding = 0;
    // Answers with a document type declaration.
    bool doctype = false;
    // How the answer is sent, for players that misbehave on the wire: one byte every `dripMs`;
    // a Content-Length of `claimedLength` and the connection then kept open; or no length and
    // bytes without end (until the client hangs up, or 1 GB).
    int dripMs = 0;
    qint64 claimedLength = -1;
    bool endless = false;
    // The answer in chunks of `chunkSize` (with `endless`, chunks without end; a chunk size of
    // 1 GB makes it one chunk).
    bool chunked = false;
    qint64 chunkSize = 64 * 1024;
    // Each answer waits this long before it is sent.
    int answerDelayMs = 0;
    // Answers the description, or the ContentDirectory's actions, with a redirect instead.
    struct Redirect {
        int status = 302;
        QString location;
    };
    std::optional<Redirect> descriptionRedirect;
    std::optional<Redirect> controlRedirect;

    // The SOAP actions received, in order.
    std::vector<QString> actions;
    std::vector<std::map<QString, QString>> arguments;
    int descriptionRequests = 0;

private:
    void serve(QTcpSocket* socket);
    void send(QTcpSocket* socket, int status, const QByteArray& content, const QByteArray& extraHeaders);
    void sendEndless(QTcpSocket* socket, const QByteArray& head);
    QByteArray answer(const QByteArray& method, const QByteArray& path, const QByteArray& soapAction,
                      const QByteArray& body, int& status, QByteArray& extraHeaders);
    QByteArray browse(const std::map<QString, QString>& arguments);

    QHostAddress address_;
    QTcpServer server_;
    QUdpSocket ssdp_;
};

}
