#pragma once

#include "sharing/SonosHttp.h"
#include "sharing/SonosPlayer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace folvia {

// How long a whole request to a player may take, from sending it to the answer's last byte.
struct SonosDeadlines {
    int requestMs = 20000;
    int descriptionMs = 5000;
};

// Talks to Sonos players over HTTP on the GUI thread: their device descriptions and their
// ContentDirectory (SOAP on the player's port, "/MediaServer/ContentDirectory/Control").
// Answers from the network are not trusted: each is refused the moment it passes `maxAnswer`
// bytes, whatever its framing (the index state's small answers past `maxStateAnswer`, since six
// are read at once; a larger Content-Length is refused before the body); XML with a document
// type declaration is refused; every request has a deadline for the whole exchange, however
// slowly bytes keep coming; and only the player itself is asked: a redirect is never followed.
class SonosClient : public QObject {
    Q_OBJECT
public:
    using Fields = std::map<QString, QString>;
    using Arguments = std::vector<std::pair<QString, QString>>;
    // A failed request: the text shown to the user.
    using Error = std::optional<QString>;
    struct Page {
        int64_t total = 0;
        std::vector<SonosTrack> items;
    };

    static constexpr const char* serviceType = "urn:schemas-upnp-org:service:ContentDirectory:1";
    static constexpr qint64 maxAnswer = 16 * 1024 * 1024;
    static constexpr qint64 maxStateAnswer = 1024 * 1024;
    static constexpr qint64 maxDescription = 256 * 1024;

    using Deadlines = SonosDeadlines;

    explicit SonosClient(QObject* parent = nullptr, Deadlines deadlines = {});

    // One action; `done` gets the answer's fields (the first element of each name wins). A
    // `deadlineMs` of 0 is the usual request deadline.
    void call(const SonosPlayer& player, const QString& action, const Arguments& arguments,
              std::function<void(Fields, Error)> done, qint64 limit = maxAnswer, int deadlineMs = 0);
    // Browse(ObjectID, BrowseFlag, Filter, StartingIndex, RequestedCount, SortCriteria)
    //   -> Result, NumberReturned, TotalMatches, UpdateID
    void browse(const SonosPlayer& player, const QString& objectID, int64_t start, int64_t count,
                std::function<void(Page, Error)> done, qint64 limit = maxAnswer, int deadlineMs = 0);
    // The index state: six requests at once; the first failure in their order is the answer.
    void status(const SonosPlayer& player, std::function<void(SonosStatus, Error)> done);
    // RefreshShareIndex(AlbumArtistDisplayOption)
    void refreshShareIndex(const SonosPlayer& player, std::function<void(Error)> done);
    // The player a device description names; when there is none, `leftOut` says why, as the
    // end of "The Sonos player at <host> was left out: ".
    void describe(const QString& host, const QUrl& location, const QString& household,
                  std::function<void(std::optional<SonosPlayer>, Error leftOut)> done);

    // --- The pieces that need no network ------------------------------------------------
    static QByteArray soapBody(const QString& action, const Arguments& arguments);
    // The leaf texts of a SOAP answer by name without prefix; none when it isn't XML or has
    // a document type declaration.
    static std::optional<Fields> readFields(const QByteArray& xml);
    // The entries of DIDL-Lite text; those read before an error when it breaks off.
    static std::vector<SonosTrack> didlItems(const QString& didl);
    // "2024-05-01 10:20:30" after any non-digits, as UTC.
    static std::optional<QDateTime> indexDate(const QString& text);
    // A whole decimal number with an optional sign, nothing else.
    static std::optional<int64_t> wholeNumber(const QString& text);
    static std::optional<SonosPlayer> readDescription(const QByteArray& xml, const QString& host, uint16_t port,
                                                      const QString& household);

private:
    Deadlines deadlines_;
};

}
