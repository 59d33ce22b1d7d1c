/*
 * Turns link messages into JSON text and back. Encoding visits the variant with one writer per
 * alternative and wraps the result in an object whose single member is the message's name;
 * decoding looks for that name among the members and uses its position in the table to choose how
 * the value is read. The table, the variant and the reader's cases share one order, so a message
 * added or moved in one has to follow in the others. A value that can't be written or read
 * surfaces as Malformed, which both directions turn into an empty result.
 */
#include "link/LinkMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <string_view>

namespace folvia {

namespace {

using namespace LinkJson;

// The member names, in the order of the alternatives.
constexpr std::array<std::string_view, std::variant_size_v<LinkMessage>> names{
    "pairRequest", "pairOffer", "pairNonce", "pairReveal", "pairDecision", "hello",
    "welcome", "report", "reportRequest", "goodbye", "fileRequest", "fileStart",
    "fileEnd", "fileUnavailable", "playlistsRequest", "playlists", "syncStarting", "syncPlan",
    "syncProgress", "syncDone", "syncCancel"};

// There is one overload for each alternative, so std::visit doesn't compile when a message is
// added without its own. Messages without content give an empty object rather than null, because
// decoding insists on an object as the message's value.
struct Writer {
    QJsonObject operator()(const Link::PairRequest& m) const
    {
        return {{"phoneID", text(m.phoneID)}, {"model", text(m.model)}, {"publicKey", bytes(m.publicKey)}};
    }
    QJsonObject operator()(const Link::PairOffer& m) const
    {
        // The member names on the wire say "mac" where the structs say "computer"; read() must ask
        // for the same spelling, or the two directions no longer fit together.
        return {{"macID", text(m.computerID)},
                {"macName", text(m.computerName)},
                {"publicKey", bytes(m.publicKey)},
                {"commitment", bytes(m.commitment)}};
    }
    QJsonObject operator()(const Link::PairNonce& m) const { return {{"_0", bytes(m.nonce)}}; }
    QJsonObject operator()(const Link::PairReveal& m) const { return {{"_0", bytes(m.nonce)}}; }
    QJsonObject operator()(const Link::PairDecision& m) const { return {{"accepted", m.accepted}}; }
    QJsonObject operator()(const Link::Hello& m) const
    {
        // The cast picks QJsonValue's 64-bit integer constructor: where int64_t is long and qint64
        // is long long, as on 64-bit Linux, passing the field as it is would be ambiguous.
        return {{"phoneID", text(m.phoneID)}, {"protocolVersion", qint64(m.protocolVersion)}};
    }
    QJsonObject operator()(const Link::Welcome& m) const
    {
        return {{"macID", text(m.computerID)}, {"macName", text(m.computerName)}};
    }
    QJsonObject operator()(const Link::Report& m) const { return {{"_0", write(m.report)}}; }
    QJsonObject operator()(const Link::ReportRequest&) const { return {}; }
    QJsonObject operator()(const Link::Goodbye& m) const { return {{"reason", text(m.reason)}}; }
    QJsonObject operator()(const Link::FileRequest& m) const { return {{"_0", write(m.ref)}}; }
    QJsonObject operator()(const Link::FileStart& m) const { return {{"_0", write(m.ref)}, {"size", qint64(m.size)}}; }
    QJsonObject operator()(const Link::FileEnd& m) const { return {{"_0", write(m.ref)}, {"md5", text(m.md5)}}; }
    QJsonObject operator()(const Link::FileUnavailable& m) const { return {{"_0", write(m.ref)}}; }
    QJsonObject operator()(const Link::PlaylistsRequest&) const { return {}; }
    QJsonObject operator()(const Link::Playlists& m) const
    {
        QJsonArray list;
        for (const auto& p : m.playlists)
            list.append(write(p));
        return {{"_0", list}};
    }
    QJsonObject operator()(const Link::SyncStarting& m) const
    {
        return {{"macName", text(m.computerName)}, {"manifestName", text(m.manifestName)}, {"sending", qint64(m.sending)}};
    }
    QJsonObject operator()(const Link::SyncPlanMessage& m) const { return {{"_0", write(m.plan)}}; }
    QJsonObject operator()(const Link::SyncProgress& m) const { return {{"_0", write(m.progress)}}; }
    QJsonObject operator()(const Link::SyncDone& m) const { return {{"_0", write(m.progress)}}; }
    QJsonObject operator()(const Link::SyncCancel&) const { return {}; }
};

// Builds the alternative at this index from the message's value. The first member that is missing
// or has the wrong type leaves by a Malformed exception, so no half-filled message is returned;
// the caller has to catch it.
LinkMessage read(size_t index, const QJsonObject& b)
{
    switch (index) {
    case 0:
        return Link::PairRequest{readText(required(b, "phoneID")), readText(required(b, "model")),
                                 readBytes(required(b, "publicKey"))};
    case 1:
        return Link::PairOffer{readText(required(b, "macID")), readText(required(b, "macName")),
                               readBytes(required(b, "publicKey")), readBytes(required(b, "commitment"))};
    case 2:
        return Link::PairNonce{readBytes(required(b, "_0"))};
    case 3:
        return Link::PairReveal{readBytes(required(b, "_0"))};
    case 4:
        return Link::PairDecision{readBool(required(b, "accepted"))};
    case 5:
        return Link::Hello{readText(required(b, "phoneID")), readInteger(required(b, "protocolVersion"))};
    case 6:
        return Link::Welcome{readText(required(b, "macID")), readText(required(b, "macName"))};
    case 7:
        return Link::Report{readReport(readObject(required(b, "_0")))};
    case 8:
        return Link::ReportRequest{};
    case 9:
        return Link::Goodbye{readText(required(b, "reason"))};
    case 10:
        return Link::FileRequest{readFileRef(readObject(required(b, "_0")))};
    case 11:
        return Link::FileStart{readFileRef(readObject(required(b, "_0"))), readInteger(required(b, "size"))};
    case 12:
        return Link::FileEnd{readFileRef(readObject(required(b, "_0"))), readText(required(b, "md5"))};
    case 13:
        return Link::FileUnavailable{readFileRef(readObject(required(b, "_0")))};
    case 14:
        return Link::PlaylistsRequest{};
    case 15: {
        Link::Playlists m;
        // The entries are read in order, and one that can't be read fails the whole message rather
        // than being skipped.
        for (const auto& v : readArray(required(b, "_0")))
            m.playlists.push_back(readPlaylist(readObject(v)));
        return m;
    }
    case 16:
        return Link::SyncStarting{readText(required(b, "macName")), readText(required(b, "manifestName")),
                                  readInteger(required(b, "sending"))};
    case 17:
        return Link::SyncPlanMessage{readPlan(readObject(required(b, "_0")))};
    case 18:
        return Link::SyncProgress{readProgress(readObject(required(b, "_0")))};
    case 19:
        return Link::SyncDone{readProgress(readObject(required(b, "_0")))};
    // Index 20, syncCancel, lands here, and so would an index added after it: a new message needs
    // its own case, or it would be read as a cancel.
    default:
        return Link::SyncCancel{};
    }
}

}

// The views in the table span whole string literals, so data() is zero-terminated and can be
// handed out as a C string that lives as long as the program.
const char* messageName(const LinkMessage& message) { return names[message.index()].data(); }

std::optional<QByteArray> encodeMessage(const LinkMessage& message)
{
    try {
        // A pairDecision that accepts becomes {"pairDecision":{"accepted":true}}: the visitor
        // writes the inner object, and the next line adds the name around it.
        QJsonObject body = std::visit(Writer{}, message);
        QJsonObject document{{QLatin1String(messageName(message)), body}};
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

std::optional<LinkMessage> decodeMessage(const QByteArray& body, std::string* why)
{
    // The copy shares the caller's bytes, so when the other overload clears it, the text stays in
    // memory for as long as the caller holds it.
    return decodeMessage(QByteArray(body), why);
}

std::optional<LinkMessage> decodeMessage(QByteArray&& body, std::string* why)
{
    auto fail = [&](const char* reason) -> std::optional<LinkMessage> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // The text is let go before the values are read out of the document, so a large message
    // is never held three times over.
    body = QByteArray();
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail("not a JSON object");
    const QJsonObject o = document.object();
    // Members with unknown names are passed over, so {"hello":{…},"extra":1} is still read as
    // hello. Two known names are refused, because nothing says which one is meant, and so is an
    // object with none.
    std::optional<size_t> found;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        for (size_t i = 0; i < names.size(); ++i) {
            if (std::string_view(key.constData(), size_t(key.size())) != names[i])
                continue;
            if (found)
                return fail("Invalid number of keys found, expected one.");
            found = i;
        }
    }
    if (!found)
        return fail("Invalid number of keys found, expected one.");
    const QJsonValue value = o.value(QLatin1String(names[*found].data()));
    if (!value.isObject())
        return fail("the message's value is not an object");
    // The count is checked on the parsed document, before read() builds a record for each song. A
    // missing or mistyped step in this chain yields an empty value, not an error, and is left for
    // read() to refuse. A list of exactly 1,000,000 songs passes; one more fails.
    if (names[*found] == "report") {
        static_assert(PhoneReport::maxSongs == 1'000'000);
        const QJsonValue songs = value.toObject().value(QLatin1String("_0")).toObject().value(QLatin1String("songs"));
        if (songs.isArray() && songs.toArray().size() > PhoneReport::maxSongs)
            return fail("the report lists more than 1,000,000 songs, more than any phone holds");
    }
    try {
        return read(*found, value.toObject());
    } catch (const Malformed&) {
        return fail("a value is missing or of the wrong type");
    }
}

}
