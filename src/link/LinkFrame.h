#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace folvia {

// The phone link's frame: a kind byte, the body's length as a big-endian 32-bit number, then
// the body. Kind 1 carries a chunk of a song file, every other kind one JSON message.
namespace LinkFrame {

constexpr uint8_t messageKind = 0;
constexpr uint8_t chunkKind = 1;
constexpr size_t headerSize = 5;
// The largest body a receiver takes: exactly 64 MiB is accepted, one byte more fails the stream.
constexpr uint32_t maxBody = 67108864;

// The 5-byte header of a frame of `kind` whose body has `length` bytes.
QByteArray header(uint8_t kind, uint32_t length);
// A whole frame: the header followed by the body.
QByteArray encode(uint8_t kind, const QByteArray& body);

struct Frame {
    uint8_t kind = messageKind;
    QByteArray body;
    bool isChunk() const { return kind == chunkKind; }
};

// Cuts a byte stream into frames, whatever pieces it arrives in. Once a header announces a body
// over the cap the stream is failed for good (the connection ends with EMSGSIZE).
class Reader {
public:
    // `max`: the largest body taken, the link's cap unless a listener wants less.
    explicit Reader(uint32_t max = maxBody) : max_(max) {}
    // Takes the next bytes of the stream and appends every frame they complete to `frames`;
    // false once the stream has failed.
    bool feed(const char* data, size_t size, std::vector<Frame>& frames);
    bool failed() const { return failed_; }
    // Bytes of the frame in progress that have arrived (header and body).
    size_t pending() const { return inBody_ ? headerSize + size_t(body_.size()) : size_t(header_.size()); }

private:
    QByteArray header_;
    QByteArray body_;
    uint8_t kind_ = 0;
    uint32_t length_ = 0;
    uint32_t max_ = maxBody;
    bool inBody_ = false;
    bool failed_ = false;
};

}

}
