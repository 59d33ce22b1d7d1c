#pragma once

#include "link/LinkConnection.h"
#include "link/LinkMessage.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <openssl/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace folvia {

// Why a transfer or a request failed, with the text the user reads. `stalled`: a song stopped
// arriving; `noAnswer`: a request (for the playlists) got no answer in time.
enum class LinkTransferError { unavailable,
                               corrupted,
                               disconnected,
                               stalled,
                               noAnswer };
QString describe(LinkTransferError error);

// The file extension a song from the phone is stored under: 1 to 10 ASCII letters and digits,
// else "m4a", so a phone can never name a path.
std::string safeExtension(const std::optional<std::string>& ext);

// A running MD5 (OpenSSL's, several times faster than a portable one), written as the wire's
// 32 lower-case hexadecimal characters.
class LinkMD5 {
public:
    LinkMD5();
    ~LinkMD5();
    LinkMD5(const LinkMD5&) = delete;
    LinkMD5& operator=(const LinkMD5&) = delete;
    void add(const char* bytes, size_t size);
    std::string hex();

private:
    EVP_MD_CTX* context_;
};

// One paired phone's connection: carries out the file transfers both ways and hands every other
// message on. Files are streamed in 1 MiB chunks and verified by MD5; requests from the phone
// are served one at a time in order (chunks carry no reference, so two files must never
// interleave). A served file is read and hashed on a thread of its own, a chunk ahead of the
// network, so reading, hashing and encrypting overlap and the GUI thread does none of them.
class LinkPeer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A fetch that receives nothing for this long fails and the connection is dropped.
        std::chrono::milliseconds fetchStall{std::chrono::seconds(60)};
    };
    // The MD5 text of the received file, or why it failed (a transfer error or a file error).
    using FetchResult = std::variant<std::string, LinkTransferError, QString>;

    // Takes ownership of `connection` (not yet started) and sets its callbacks.
    LinkPeer(LinkConnection* connection, Options options, QObject* parent = nullptr);
    ~LinkPeer() override;

    LinkConnection* link() const { return link_; }
    bool closed() const { return closed_; }
    void send(const LinkMessage& message);

    // Every message the peer does not handle itself, handed over.
    std::function<void(LinkMessage)> onMessage;
    // Once, when the connection has ended.
    std::function<void()> onClose;
    // Where this side's copy of a requested song lies; none when it has none.
    std::function<std::optional<std::filesystem::path>(const FileRef&)> serveFile;
    // After a file was sent whole.
    std::function<void(const FileRef&)> fileServed;

    // Receives the song named by `ref` from the other side into `destination` and hands the MD5
    // text to `done` on the GUI thread (exactly once). A size announced other than
    // `expectedSize` (when this side knows it) or more than the disk has free is refused before
    // a byte is written, and the rest of that file is let go as it arrives; the bytes stop at
    // the size announced: more fail the transfer as damaged. A failed transfer leaves no file.
    // One fetch at a time: a second one while one is waiting fails at once with a QString.
    void fetch(const FileRef& ref, const std::filesystem::path& destination, std::optional<int64_t> expectedSize,
               std::function<void(int64_t received, int64_t size)> progress, std::function<void(FetchResult)> done);
    bool fetching() const { return incoming_ != nullptr; }

private:
    struct Serving;
    struct Hashing;
    struct Incoming {
        FileRef ref;
        std::filesystem::path path;
        QFile file;
        std::shared_ptr<Hashing> hashing;  // from fileStart on
        std::optional<std::string> md5;    // the phone's, from fileEnd on
        int64_t size = -1;                 // unknown until fileStart
        std::optional<int64_t> expected;
        int64_t received = 0;
        std::function<void(int64_t, int64_t)> progress;
        std::function<void(FetchResult)> done;
    };

    void route(LinkMessage message);
    void chunk(QByteArray bytes);
    void closedByNetwork();
    // Ends the fetch; with `letRestGo`, the chunks of the file that the other side is still
    // sending are dropped until it ends that file or starts another.
    void endTransfer(FetchResult result, bool letRestGo = false);
    // After the song's thread has hashed every byte received.
    void hashed(Hashing* finished, std::string md5);
    void serveNext();
    // After the song's thread has queued it whole (its MD5) or stopped (none).
    void finishServing(Serving* finished, std::optional<std::string> md5);

    QPointer<LinkConnection> link_;
    Options options_;
    bool closed_ = false;
    std::unique_ptr<Incoming> incoming_;
    // The file whose remaining chunks are let go (a fetch ended before its end).
    std::optional<FileRef> lettingGo_;
    QTimer stall_;
    std::deque<FileRef> requests_;
    std::shared_ptr<Serving> serving_;
    // The threads of the song being served and the one being fetched.
    LinkThread servingThread_;
    LinkThread hashingThread_;
};

}
