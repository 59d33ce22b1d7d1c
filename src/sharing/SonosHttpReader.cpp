/*
 * Parses an HTTP answer as a state machine that picks up wherever the previous bytes stopped.
 * feed() gives bytes to takeHead() until the blank line; readHead() then chooses the framing and
 * takeBody() follows it, each step telling how many bytes it used so the rest goes round again.
 * phase_ says what is expected next, and state_ whether reading goes on: once it leaves `reading`,
 * feed() and closed() change nothing. Bodies, chunk lines and trailers all pass through count(),
 * which holds them to limit_.
 */
#include "sharing/SonosHttpReader.h"

#include <algorithm>
#include <vector>

namespace folvia {

namespace {

bool allOf(const QByteArray& text, bool (*wanted)(char))
{
    // std::all_of is true for an empty range, so without the first test an empty length would pass
    // as a number.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), wanted);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}

SonosHttpReader::SonosHttpReader(qint64 limit) : limit_(limit)
{
}

std::optional<QByteArray> SonosHttpReader::header(const QByteArray& name) const
{
    const auto found = headers_.find(name);
    if (found == headers_.end())
        return std::nullopt;
    return found->second;
}

SonosHttpReader::State SonosHttpReader::fail(State why)
{
    state_ = why;
    // What had arrived is dropped, so body() is empty after a failure rather than holding part of
    // an answer.
    body_.clear();
    return state_;
}

SonosHttpReader::State SonosHttpReader::feed(QByteArrayView bytes)
{
    // While the state is `reading`, each step uses at least one byte, which is what ends this
    // loop.
    while (!bytes.isEmpty() && state_ == State::reading)
        bytes = bytes.sliced(phase_ == Phase::head ? takeHead(bytes) : takeBody(bytes));
    return state_;
}

SonosHttpReader::State SonosHttpReader::closed()
{
    if (state_ != State::reading)
        return state_;
    // With 60 bytes in and no declared length, those 60 are the whole body. With a declared length
    // of 100, the phase is still `length` and the answer is unreadable.
    if (phase_ == Phase::untilClose) {
        state_ = State::done;
        return state_;
    }
    return fail(State::unreadable);
}

bool SonosHttpReader::count(qsizetype bytes)
{
    // Framing counts as well as data. With a limit of 10, a chunk of 5 costs 3 for "5\r\n", 5 for
    // its data and 2 for its line end, which just fits; the closing "0\r\n" makes 13 and is
    // refused.
    taken_ += bytes;
    if (taken_ <= limit_)
        return true;
    fail(State::tooLarge);
    return false;
}

qsizetype SonosHttpReader::takeHead(QByteArrayView bytes)
{
    const qsizetype before = head_.size();
    // One byte past the cap is enough to know the head is too long.
    const qsizetype used = std::min(bytes.size(), maxHead - headTaken_ - before + 1);
    head_.append(bytes.first(used));
    // The blank line may straddle two feeds, so the search steps back over the last three bytes
    // already held.
    const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
    if (end < 0) {
        if (headTaken_ + head_.size() > maxHead)
            fail(State::tooLarge);
        return used;
    }
    head_.truncate(end + 4);
    if (headTaken_ + head_.size() > maxHead)
        fail(State::tooLarge);
    else if (!readHead())
        fail(State::unreadable);
    // Only this feed's share of the head is reported. With 100 bytes held before and the blank
    // line starting at 98, the head is 102 bytes long and 2 are used; the rest is body.
    return end + 4 - before;
}

// The status line and headers; then how the body is framed. False when they can't be read.
bool SonosHttpReader::readHead()
{
    std::vector<QByteArray> lines;
    // The last header line's CR LF starts four bytes before the end, so stopping there keeps the
    // blank line out of `lines`.
    for (qsizetype from = 0; from < head_.size() - 4;) {
        const qsizetype end = head_.indexOf("\r\n", from);
        lines.push_back(head_.mid(from, end - from));
        from = end + 2;
    }
    if (lines.empty())
        return false;
    const QByteArray& statusLine = lines.front();
    // "HTTP/1.1 200" is exactly 12 characters: a space at 8 and the status at 9 to 11. A reason is
    // optional, but a space must come before it.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' '
        || !allOf(statusLine.mid(9, 3), isDigit) || (statusLine.size() > 12 && statusLine[12] != ' '))
        return false;
    status_ = statusLine.mid(9, 3).toInt();
    headers_.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A folded line, or a name with spaces, is how one answer hides another: refused.
        if (colon <= 0 || line.front() == ' ' || line.front() == '\t' || line.left(colon).contains(' ')
            || line.left(colon).contains('\t'))
            return false;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Two different lengths leave the body's end in doubt, so they are refused. Transfer
        // encodings are joined: "gzip" and then "chunked" becomes "gzip, chunked", which the
        // framing check below refuses. For other headers the last value holds.
        const auto known = headers_.find(name);
        if (known == headers_.end())
            headers_[name] = value;
        else if (name == "content-length" && known->second != value)
            return false;
        else if (name == "transfer-encoding")
            known->second += ", " + value;
        else
            known->second = value;
    }

    if (status_ == 101)
        return false;
    if (status_ >= 100 && status_ < 200) {
        // An interim answer: the real one follows, within what is left of the head's cap.
        headTaken_ += head_.size();
        // phase_ stays `head`, so the next bytes are read as a new head, whose headers replace
        // these.
        head_.clear();
        return true;
    }
    // These statuses have no body whatever their headers declare, so this comes before the framing
    // is looked at.
    if (status_ == 204 || status_ == 304) {
        state_ = State::done;
        return true;
    }
    // Looked at before Content-Length, since chunks decide the framing when both are present.
    if (const auto encoding = header("transfer-encoding")) {
        if (encoding->toLower() != "chunked")
            return false;
        phase_ = Phase::chunkLine;
        return true;
    }
    if (const auto length = header("content-length")) {
        // Eighteen digits always fit in a qint64, so the conversion can't overflow.
        if (!allOf(*length, isDigit) || length->size() > 18)
            return false;
        left_ = length->toLongLong();
        // The result is still true here: false would make takeHead() replace tooLarge with
        // unreadable.
        if (left_ > limit_)
            fail(State::tooLarge);
        else if (left_ == 0)
            state_ = State::done;
        else
            phase_ = Phase::length;
        return true;
    }
    phase_ = Phase::untilClose;
    return true;
}

// Takes bytes up to and including the next line feed into `line`, counting them first, so that
// an answer is refused for the same reason however its bytes are split; `complete` once the line
// has ended (with CR LF, which is dropped). A line longer than `cap` can't be read.
qsizetype SonosHttpReader::takeLine(QByteArrayView bytes, QByteArray& line, qsizetype cap, bool& complete)
{
    const qsizetype newline = bytes.indexOf('\n');
    // One byte past the cap is enough to know the line is too long.
    const qsizetype used = std::min(newline >= 0 ? newline + 1 : bytes.size(), cap + 3 - line.size());
    complete = newline >= 0 && newline < used;
    if (!count(used))
        return used;
    // The cap leaves out CR LF, so a cap of 0 accepts nothing but the bare line end after a
    // chunk's data.
    if (line.size() + used > cap + 2) {
        fail(State::unreadable);
        return used;
    }
    line.append(bytes.first(used));
    if (complete) {
        if (!line.endsWith("\r\n")) {
            fail(State::unreadable);
            return used;
        }
        line.chop(2);
    }
    return used;
}

// A chunk's size line: hexadecimal digits, then any extensions after ";".
bool SonosHttpReader::startChunk()
{
    const qsizetype semicolon = line_.indexOf(';');
    const QByteArray digits = (semicolon < 0 ? line_ : line_.left(semicolon)).trimmed();
    line_.clear();
    // Fifteen hexadecimal digits stay below 2^60, so the size can't overflow.
    if (!allOf(digits, isHexDigit) || digits.size() > 15)
        return false;
    const qint64 size = digits.toLongLong(nullptr, 16);
    if (size == 0) {
        phase_ = Phase::trailers;
    } else if (size > limit_ - taken_) {
        // As in readHead(), true is returned after this so that the caller doesn't overwrite the
        // reason.
        fail(State::tooLarge);
    } else {
        left_ = size;
        phase_ = Phase::chunkData;
    }
    return true;
}

qsizetype SonosHttpReader::takeBody(QByteArrayView bytes)
{
    bool complete = false;
    switch (phase_) {
    case Phase::length:
    case Phase::chunkData: {
        // Never past the chunk or length: what follows stays with feed() for the next phase.
        const qsizetype used = qsizetype(std::min<qint64>(bytes.size(), left_));
        if (!count(used))
            return used;
        body_.append(bytes.first(used));
        left_ -= used;
        if (left_ == 0) {
            if (phase_ == Phase::length)
                state_ = State::done;
            else
                phase_ = Phase::chunkEnd;
        }
        return used;
    }
    case Phase::untilClose:
        if (count(bytes.size()))
            body_.append(bytes);
        return bytes.size();
    case Phase::chunkLine:
    case Phase::chunkEnd:
    case Phase::trailers: {
        const qsizetype cap = phase_ == Phase::chunkLine ? maxChunkLine : phase_ == Phase::chunkEnd ? 0
                                                                                                    : maxHead;
        const qsizetype used = takeLine(bytes, line_, cap, complete);
        // An unfinished line stays in line_, and the next feed adds to it.
        if (state_ != State::reading || !complete)
            return used;
        if (phase_ == Phase::chunkLine) {
            if (!startChunk())
                fail(State::unreadable);
        } else if (phase_ == Phase::chunkEnd) {
            phase_ = Phase::chunkLine;
        } else if (line_.isEmpty()) {
            // Trailers are read and dropped; the first empty line ends the answer.
            state_ = State::done;
        }
        line_.clear();
        return used;
    }
    case Phase::head:
        break;
    }
    return bytes.size();
}

}
