/*
 * Pins down the JSON form of a drag of tracks, an album or an artist, and its trip through
 * QMimeData, by running tables of payloads through the encoder and the decoder. Encoding is
 * compared byte for byte, while decoding is looser about spaces, member order and extra members.
 * Bad JSON given straight to the decoder throws an error with a kind, but the same failure met
 * while reading mime data yields no value.
 */
#include "store/SongDrag.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

using namespace folvia;

namespace {

struct Coding {
    const char* json;
    SongDrag drag;
};

// The exact bytes other copies of the app write and read.
const Coding codings[] = {
    {R"({"tracks":{"_0":[12,7,31]}})", SongDrag::tracks({12, 7, 31})},
    {R"({"tracks":{"_0":[]}})", SongDrag::tracks({})},
    {R"({"tracks":{"_0":[-9223372036854775808,9223372036854775807]}})",
     SongDrag::tracks({INT64_MIN, INT64_MAX})},
    {R"({"album":{"artist":"Nina Simone","title":"Pastel Blues"}})", SongDrag::album("Nina Simone", "Pastel Blues")},
    {R"({"album":{"artist":"","title":""}})", SongDrag::album("", "")},
    {R"({"artist":{"_0":"Björk"}})", SongDrag::artist("Björk")},
    {R"({"album":{"artist":"A \"B\" \\ C","title":"東京\n/"}})", SongDrag::album("A \"B\" \\ C", "東京\n/")},
};

// The exact comparison fixes the order of members, artist before title, and the absence of spaces.
// The row with both int64 limits shows that ids keep full precision: passed through a double,
// 9223372036854775807 would round up by one.
TEST(SongDragTest, EncodesExactlyAndDecodesBack)
{
    for (const auto& coding : codings) {
        SCOPED_TRACE(coding.json);
        EXPECT_EQ(coding.drag.toJson(), QByteArray(coding.json));
        EXPECT_EQ(SongDrag::fromJson(coding.json), coding.drag);
        EXPECT_EQ(SongDrag::fromJson(coding.drag.toJson()), coding.drag);
    }
}

// These payloads are only decoded, since encoding the result gives other bytes: 3.0 is read as the
// id 3 and would be written as 3.
TEST(SongDragTest, DecodesWhatOthersMayWrite)
{
    const Coding accepted[] = {
        {R"({"tracks":{"_0":[1]},"unrelated":true})", SongDrag::tracks({1})},
        {R"({"tracks":{"_0":[1],"_1":"x"}})", SongDrag::tracks({1})},
        {R"( { "album" : { "title" : "T", "artist" : "A" } } )", SongDrag::album("A", "T")},
        {R"({"tracks":{"_0":[3.0]}})", SongDrag::tracks({3})},
    };
    for (const auto& coding : accepted) {
        SCOPED_TRACE(coding.json);
        EXPECT_EQ(SongDrag::fromJson(coding.json), coding.drag);
    }
}

TEST(SongDragTest, RejectsMalformedPayloads)
{
    using Kind = SongDragDecodeError::Kind;
    // Only the known kinds count as keys, so {"other":1} has none and fails with the same text as
    // {}, and as a payload with both tracks and artist.
    const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
    struct Case {
        const char* json;
        Kind kind;
        QString description;
    };
    // An empty description means that only the kind is checked. An absent member is keyNotFound,
    // but one that is present as null is typeMismatch. 9223372036854775808 is one above the int64
    // maximum and must be refused rather than wrapped or clamped.
    const Case cases[] = {
        {"{}", Kind::typeMismatch, keys},
        {R"({"other":1})", Kind::typeMismatch, keys},
        {R"({"tracks":{"_0":[1]},"artist":{"_0":"A"}})", Kind::typeMismatch, keys},
        {R"([1,2])", Kind::typeMismatch, {}},
        {R"("tracks")", Kind::dataCorrupted, {}},
        {R"({"tracks":[1,2]})", Kind::typeMismatch, {}},
        {R"({"tracks":{}})", Kind::keyNotFound, {}},
        {R"({"tracks":{"_0":[1.5]}})", Kind::typeMismatch, {}},
        {R"({"tracks":{"_0":["1"]}})", Kind::typeMismatch, {}},
        {R"({"tracks":{"_0":[9223372036854775808]}})", Kind::typeMismatch, {}},
        {R"({"tracks":{"_0":[1e30]}})", Kind::typeMismatch, {}},
        {R"({"album":{"artist":"A"}})", Kind::keyNotFound, {}},
        {R"({"album":{"artist":1,"title":"T"}})", Kind::typeMismatch, {}},
        {R"({"artist":{"_0":null}})", Kind::typeMismatch, {}},
        {"not json", Kind::dataCorrupted, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A payload that decodes is recorded as a failure and the loop goes on to the next case;
        // an exception of another type would leave the loop.
        try {
            SongDrag::fromJson(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const SongDragDecodeError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (!c.description.isEmpty()) {
                EXPECT_EQ(error.description(), c.description);
            }
        }
    }
}

TEST(SongDragTest, TravelsInMimeDataUnderTheAppsType)
{
    EXPECT_EQ(SongDrag::mimeType(), QStringLiteral("com.Zanth.folvia.songs"));
    const SongDrag drag = SongDrag::artist("Sade");
    std::unique_ptr<QMimeData> data(drag.toMimeData());
    EXPECT_EQ(data->data(SongDrag::mimeType()), drag.toJson());
    EXPECT_EQ(SongDrag::fromMimeData(data.get()), drag);

    // The type decides, not the content: the very JSON accepted above is ignored when it arrives
    // as plain text.
    QMimeData foreign;
    foreign.setText(QString::fromUtf8(drag.toJson()));
    EXPECT_EQ(SongDrag::fromMimeData(&foreign), std::nullopt);
    QMimeData broken;
    broken.setData(SongDrag::mimeType(), "{}");
    EXPECT_EQ(SongDrag::fromMimeData(&broken), std::nullopt);
}

// Five values go in and four stay, because tracks 1, 2 is given twice. Tracks 2, 1 remains a
// separate value, so the order of ids is part of equality.
TEST(SongDragTest, HashFollowsEquality)
{
    const std::unordered_set<SongDrag> drags{SongDrag::tracks({1, 2}), SongDrag::tracks({2, 1}),
                                             SongDrag::artist("A"), SongDrag::album("A", ""), SongDrag::tracks({1, 2})};
    EXPECT_EQ(drags.size(), 4u);
    EXPECT_TRUE(drags.contains(SongDrag::album("A", "")));
    EXPECT_EQ(std::hash<SongDrag>{}(SongDrag::tracks({5})), std::hash<SongDrag>{}(SongDrag::tracks({5})));
}

}
