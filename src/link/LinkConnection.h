#pragma once

#include "link/LinkMessage.h"
#include "link/LinkThread.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace folvia {

class LinkTls;

// One phone connection carrying frames, plain or inside TLS. Its socket is served by a worker
// thread of its own (the TLS handshake, all encryption and the reading of every JSON message
// happen there, so a large report never holds up the GUI); every event reaches the owner's
// callbacks on the GUI thread in arrival order: onReady before the first message, onClose at
// most once. A JSON body that does not read is dropped and the connection goes on.
class LinkConnection : public QObject {
    Q_OBJECT
public:
    // Takes over a connected socket. With `tls`, the TLS handshake runs first, as the side `tls`
    // was made for.
    LinkConnection(int socket, std::shared_ptr<LinkTls> tls, QObject* parent = nullptr);
    // Ends the connection (a queued message is still flushed, briefly) without calling onClose.
    ~LinkConnection() override;

    // Connects to a listener, for a phone's side; throws with a readable reason on failure.
    static int connectTo(const std::string& host, uint16_t port);

    std::function<void()> onReady;
    // Takes the message over, so a large one is moved on rather than copied.
    std::function<void(LinkMessage)> onMessage;
    std::function<void(QByteArray)> onChunk;
    // The reason when the connection failed; none when it was cancelled.
    std::function<void(std::optional<QString>)> onClose;

    // The largest frame body this connection takes; a larger one ends it (EMSGSIZE). Set
    // before start().
    void setMaxBody(uint32_t bytes);
    void start();
    // Queues one message as a kind-0 frame; messages leave in call order. A message that has
    // no JSON form is not sent.
    void send(const LinkMessage& message);
    // Queues one chunk as a kind-1 frame; `processed` runs on the GUI thread once the chunk has
    // been handed to the network (true) or the connection ended first (false).
    void sendChunk(QByteArray chunk, std::function<void(bool)> processed = {});
    // Ends the connection: onClose follows with no error, unless it has already run.
    void cancel();
    // Cancels after `ms` milliseconds unless the connection is gone by then.
    void cancelLater(int ms = 500);
    bool closed() const { return closed_; }
    // The PSK identity TLS chose the key by; empty on a plain connection or before onReady.
    const std::string& identity() const { return identity_; }
    // Bytes queued for sending and not yet handed to the network.
    int64_t queuedBytes() const;

    struct Worker;

    // Queues chunk frames from another thread, so a file is read and hashed off the GUI thread
    // while the connection's own thread encrypts and sends the chunk before it. Frames leave in
    // the order they were queued, interleaved with messages sent meanwhile.
    class ChunkPipe {
    public:
        // Waits while more than `ahead` bytes are still queued (so the reader keeps at most that
        // far ahead of the network and memory stays flat), then queues `chunk` as a kind-1 frame.
        // False once the connection has ended or `abandoned` is set.
        bool push(QByteArray chunk, int64_t ahead, const std::atomic<bool>& abandoned) const;

    private:
        friend class LinkConnection;
        std::shared_ptr<Worker> worker_;
    };
    ChunkPipe chunkPipe() const;

    // Keeps delivered bytes counted as unhandled after onChunk returns, for a receiver that hands
    // chunks on to another thread: the connection stops reading once that thread falls 16 MiB
    // behind, as it does for the GUI thread, so memory stays flat.
    class ReadHold {
    public:
        void hold(int64_t bytes) const;
        // From any thread, once the bytes are handled.
        void release(int64_t bytes) const;

    private:
        friend class LinkConnection;
        std::shared_ptr<Worker> worker_;
    };
    ReadHold readHold() const;

private:
    void finish(std::optional<QString> error);
    // A frame as the worker hands it on: a chunk's bytes, or the message its JSON body read as
    // (none when it didn't read).
    struct Delivery {
        QByteArray chunk;
        std::optional<LinkMessage> message;
        bool isChunk = false;
    };
    void deliver(std::vector<Delivery> frames, size_t bytes);
    void chunkProcessed(uint64_t id, bool ok);

    std::shared_ptr<Worker> worker_;
    LinkThread thread_;
    bool closed_ = false;
    bool started_ = false;
    std::string identity_;
    uint64_t nextChunk_ = 0;
    std::map<uint64_t, std::function<void(bool)>> processed_;
};

}
