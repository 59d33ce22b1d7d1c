#pragma once

#include "link/LinkRecords.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace folvia {

// The messages of the phone link, one per frame of kind 0, each written as a JSON object with
// one member named after the message.
namespace Link {

struct PairRequest {
    std::string phoneID;
    std::string model;
    QByteArray publicKey;
    bool operator==(const PairRequest&) const = default;
};
struct PairOffer {
    std::string computerID;
    std::string computerName;
    QByteArray publicKey;
    QByteArray commitment;
    bool operator==(const PairOffer&) const = default;
};
struct PairNonce {
    QByteArray nonce;
    bool operator==(const PairNonce&) const = default;
};
struct PairReveal {
    QByteArray nonce;
    bool operator==(const PairReveal&) const = default;
};
struct PairDecision {
    bool accepted = false;
    bool operator==(const PairDecision&) const = default;
};
struct Hello {
    std::string phoneID;
    int64_t protocolVersion = 0;
    bool operator==(const Hello&) const = default;
};
struct Welcome {
    std::string computerID;
    std::string computerName;
    bool operator==(const Welcome&) const = default;
};
struct Report {
    PhoneReport report;
    bool operator==(const Report&) const = default;
};
struct ReportRequest {
    bool operator==(const ReportRequest&) const = default;
};
struct Goodbye {
    std::string reason;
    bool operator==(const Goodbye&) const = default;
};
struct FileRequest {
    FileRef ref;
    bool operator==(const FileRequest&) const = default;
};
struct FileStart {
    FileRef ref;
    int64_t size = 0;
    bool operator==(const FileStart&) const = default;
};
struct FileEnd {
    FileRef ref;
    std::string md5;
    bool operator==(const FileEnd&) const = default;
};
struct FileUnavailable {
    FileRef ref;
    bool operator==(const FileUnavailable&) const = default;
};
struct PlaylistsRequest {
    bool operator==(const PlaylistsRequest&) const = default;
};
struct Playlists {
    std::vector<LinkPlaylist> playlists;
    bool operator==(const Playlists&) const = default;
};
struct SyncStarting {
    std::string computerName;
    std::string manifestName;
    int64_t sending = 0;
    bool operator==(const SyncStarting&) const = default;
};
struct SyncPlanMessage {
    SyncPlan plan;
    bool operator==(const SyncPlanMessage&) const = default;
};
struct SyncProgress {
    LinkSyncProgress progress;
    bool operator==(const SyncProgress&) const = default;
};
struct SyncDone {
    LinkSyncProgress progress;
    bool operator==(const SyncDone&) const = default;
};
struct SyncCancel {
    bool operator==(const SyncCancel&) const = default;
};

}

using LinkMessage =
    std::variant<Link::PairRequest, Link::PairOffer, Link::PairNonce, Link::PairReveal, Link::PairDecision, Link::Hello,
                 Link::Welcome, Link::Report, Link::ReportRequest, Link::Goodbye, Link::FileRequest, Link::FileStart,
                 Link::FileEnd, Link::FileUnavailable, Link::PlaylistsRequest, Link::Playlists, Link::SyncStarting,
                 Link::SyncPlanMessage, Link::SyncProgress, Link::SyncDone, Link::SyncCancel>;

// The member name of a message ("pairRequest" … "syncCancel").
const char* messageName(const LinkMessage& message);

// The compact UTF-8 JSON of a message; none when a real in it is not finite.
std::optional<QByteArray> encodeMessage(const LinkMessage& message);

// Reads a frame body. Fails (none) unless exactly one member names a message, its value is an
// object and every required value is present with its type; `why` then says what was wrong.
std::optional<LinkMessage> decodeMessage(const QByteArray& body, std::string* why = nullptr);
// The same, letting go of the body once it is parsed (it must be the body's only holder for
// that to free it).
std::optional<LinkMessage> decodeMessage(QByteArray&& body, std::string* why = nullptr);

}
