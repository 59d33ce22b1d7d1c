/*
 * Builds frames for sending and cuts received bytes back into them. Reader keeps a partial header
 * or body between calls to feed, so a frame may arrive in any number of pieces and one call may
 * complete several.
 */
#include "link/LinkFrame.h"

#include <algorithm>

namespace folvia::LinkFrame {

QByteArray header(uint8_t kind, uint32_t length)
{
    QByteArray h(headerSize, '\0');
    // A length of 258 gives the length bytes 0, 0, 1, 2.
    h[0] = char(kind);
    h[1] = char((length >> 24) & 0xff);
    h[2] = char((length >> 16) & 0xff);
    h[3] = char((length >> 8) & 0xff);
    h[4] = char(length & 0xff);
    return h;
}

QByteArray encode(uint8_t kind, const QByteArray& body)
{
    QByteArray frame = header(kind, uint32_t(body.size()));
    frame.append(body);
    return frame;
}

bool Reader::feed(const char* data, size_t size, std::vector<Frame>& frames)
{
    while (!failed_ && size > 0) {
        if (!inBody_) {
            const size_t take = std::min(size, headerSize - size_t(header_.size()));
            header_.append(data, qsizetype(take));
            data += take;
            size -= take;
            // Too few bytes for a header: they stay in `header_` until the next call.
            if (size_t(header_.size()) < headerSize)
                break;
            const auto* h = reinterpret_cast<const unsigned char*>(header_.constData());
            kind_ = h[0];
            length_ = (uint32_t(h[1]) << 24) | (uint32_t(h[2]) << 16) | (uint32_t(h[3]) << 8) | uint32_t(h[4]);
            header_.clear();
            if (length_ > max_) {
                // Frames completed earlier in this call stay in `frames`; later calls take
                // nothing.
                failed_ = true;
                break;
            }
            inBody_ = true;
            body_.clear();
            // The announced length is not trusted for memory: the body grows as bytes arrive.
            body_.reserve(qsizetype(std::min<uint32_t>(length_, 1 << 20)));
        }
        const size_t take = std::min(size, size_t(length_) - size_t(body_.size()));
        body_.append(data, qsizetype(take));
        data += take;
        size -= take;
        // Reached in the same pass as the header, so an empty body completes its frame without
        // waiting for another byte.
        if (size_t(body_.size()) == length_) {
            frames.push_back(Frame{kind_, std::move(body_)});
            body_ = QByteArray();
            inBody_ = false;
        }
    }
    return !failed_;
}

}
