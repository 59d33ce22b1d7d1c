#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <optional>

namespace folvia {

// Reads one HTTP/1.1 answer from a connection's bytes as they arrive. Every byte after the head
// counts against `limit`, whatever the framing (a Content-Length, chunks, or until the peer
// closes), so an answer is refused the moment it passes its cap, however it is sent; the head
// and each chunk's size line have caps of their own. A declared length or chunk size past what
// is left is refused before any of it arrives.
class SonosHttpReader {
public:
    enum class State { reading,
                       done,
                       tooLarge,
                       unreadable };
    static constexpr qsizetype maxHead = 16 * 1024;
    static constexpr qsizetype maxChunkLine = 1024;

    explicit SonosHttpReader(qint64 limit);

    // Takes the next bytes; bytes past the end of the answer are left unread.
    State feed(QByteArrayView bytes);
    // The peer closed the connection: that ends an answer without a length or chunks; any other
    // answer is cut short.
    State closed();

    State state() const { return state_; }
    int status() const { return status_; }
    // A header's value by its lower-case name, trimmed.
    std::optional<QByteArray> header(const QByteArray& name) const;
    const QByteArray& body() const { return body_; }

private:
    enum class Phase { head,
                       length,
                       chunkLine,
                       chunkData,
                       chunkEnd,
                       trailers,
                       untilClose };

    qsizetype takeHead(QByteArrayView bytes);
    qsizetype takeBody(QByteArrayView bytes);
    bool readHead();
    bool startChunk();
    qsizetype takeLine(QByteArrayView bytes, QByteArray& line, qsizetype cap, bool& complete);
    bool count(qsizetype bytes);
    State fail(State why);

    qint64 limit_;
    State state_ = State::reading;
    Phase phase_ = Phase::head;
    int status_ = 0;
    std::map<QByteArray, QByteArray> headers_;
    QByteArray head_;
    qsizetype headTaken_ = 0;  // all heads' bytes, informational ones included
    QByteArray line_;
    qint64 left_ = 0;   // of the length or of the chunk
    qint64 taken_ = 0;  // every byte after the head
    QByteArray body_;
};

}
