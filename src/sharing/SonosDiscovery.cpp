/*
 * Finds Sonos players by sending an SSDP search over one UDP socket and listening for replies
 * until a deadline. answers() owns the socket from opening to close, sends what searchRequest()
 * builds, and hands each datagram with its sender's address to readAnswer(), which yields an
 * Answer or drops it. Results are keyed by sender, so a player that replies to both copies of the
 * search appears once, with its latest accepted reply.
 */
#include "sharing/SonosDiscovery.h"

#include "sharing/SharingLog.h"

#include <QStringList>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace folvia::SonosDiscovery {

QByteArray searchRequest()
{
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: 1\r\n"
           "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
           "\r\n";
}

std::optional<Answer> readAnswer(const QByteArray& datagram, const QString& sender)
{
    const QStringList lines = QString::fromUtf8(datagram).split("\r\n");
    std::map<QString, QString> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        // Only the first colon splits, so a URL keeps its own: "a:b:c" gives A and "b:c". A
        // repeated header keeps its last value.
        headers[lines[i].left(colon).toUpper()] = lines[i].mid(colon + 1).trimmed();
    }
    if (!headers.count("LOCATION"))
        return std::nullopt;
    const QUrl location(headers["LOCATION"], QUrl::StrictMode);
    if (!location.isValid() || location.host().isEmpty())
        return std::nullopt;
    const bool sonos = (headers.count("SERVER") && headers["SERVER"].contains("Sonos"))
                       || headers.count("X-RINCON-HOUSEHOLD");
    if (!sonos)
        return std::nullopt;
    // A comparison of text: a location that gives a host name is refused too, even one that
    // resolves to the sender.
    if (location.host() != sender) {
        qCDebug(lcSharing) << "Ignored an SSDP answer from" << sender << "whose location names" << location.host();
        return std::nullopt;
    }
    return Answer{location, headers.count("X-RINCON-HOUSEHOLD") ? headers["X-RINCON-HOUSEHOLD"] : QString()};
}

std::map<QString, Answer> answers(double seconds, const QString& address, uint16_t port)
{
    std::map<QString, Answer> found;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return found;
    // Two hops let the search cross one router.
    const unsigned char ttl = 2;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // Without this 300 ms timeout a silent network would hold recvfrom, and the deadline would go
    // unchecked. The wait can run past `seconds` by about that much.
    timeval wait{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1) {
        close(fd);
        return found;
    }
    const QByteArray request = searchRequest();
    for (int i = 0; i < 2; ++i)
        sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &from.sin_addr, text, sizeof text))
            continue;
        const QString sender = QString::fromLatin1(text);
        if (auto answer = readAnswer(QByteArray(buffer, int(n)), sender))
            found[sender] = *answer;
    }
    close(fd);
    return found;
}

}
