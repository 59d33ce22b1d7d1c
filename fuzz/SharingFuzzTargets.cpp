/*
 * Reads one connection's bytes twice, whole and cut into pieces, and requires both readers to
 * agree, so the result can't depend on how the network splits an answer. Only a body that reads to
 * the end goes on to the content parsers.
 */
#include "SharingFuzzTargets.h"

#include "FuzzFiles.h"

#include "sharing/SonosClient.h"
#include "sharing/SonosHttpReader.h"

namespace folvia::fuzz {

int sonosAnswers(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The low four bits give a cap from 1 to 1456 bytes, the high four a piece of 1 to 16. For
    // example, 0x23 gives a cap of 292 and pieces of 3.
    const qint64 limit = qint64(data[0] & 0x0f) * 97 + 1;
    const qsizetype piece = (data[0] >> 4) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    SonosHttpReader whole(limit);
    whole.feed(bytes);
    whole.closed();
    SonosHttpReader pieces(limit);
    // The last piece is shortened to what is left, and feeding stops once the reader leaves the
    // reading state.
    for (qsizetype at = 0; at < bytes.size() && pieces.state() == SonosHttpReader::State::reading; at += piece)
        pieces.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    pieces.closed();

    require(whole.state() == pieces.state(), "an answer reads alike in pieces and at once");
    require(whole.body() == pieces.body(), "a body reads alike in pieces and at once");
    require(whole.body().size() <= limit, "a body never passes its cap");
    require(whole.state() != SonosHttpReader::State::reading, "a closed connection ends the answer");
    if (whole.state() != SonosHttpReader::State::done)
        return 0;

    if (const auto fields = SonosClient::readFields(whole.body())) {
        const auto result = fields->find("Result");
        if (result != fields->end())
            SonosClient::didlItems(result->second);
        const auto total = fields->find("TotalMatches");
        if (total != fields->end())
            SonosClient::wholeNumber(total->second);
    }
    SonosClient::readDescription(whole.body(), "10.0.0.5", 1400, "Sonos_1");
    return 0;
}

}
