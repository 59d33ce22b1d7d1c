/*
 * Checks how the records passed between phone and computer are read, written, compared and cleaned
 * up. Most of it calls plain functions with tables of input and expected output; the rest sends
 * records through LinkJson or decodeMessage. A theme running through it is absence: a missing
 * optional is left out of the JSON and differs from an empty value, while a missing date makes the
 * whole report fail.
 */
#include "link/LinkMessage.h"
#include "link/LinkPeer.h"
#include "link/LinkRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unordered_set>

namespace folvia {
namespace {

TEST(LinkRecords, FriendlyModelNames)
{
    // An unknown identifier falls back on its family: iPad99,1 gives "iPad". What doesn't begin
    // with "iPad", in that exact case, ends as "iPhone", so ipad8,10 and the empty string do too.
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone17,1", "iPhone 16 Pro"},
        {"iPhone18,4", "iPhone Air"},
        {"iPad8,10", "iPad Pro 11-inch"},
        {"iPad7,4", "iPad Pro 10.5-inch"},
        {"iPad16,11", "iPad Air 13-inch"},
        {"iPad11,2", "iPad mini"},
        {"iPad99,1", "iPad"},
        {"iPhone99,1", "iPhone"},
        {"", "iPhone"},
        {"ipad8,10", "iPhone"},
        {"Pixel", "iPhone"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(friendlyModel(id), name) << id;
}

TEST(LinkRecords, TotalFolviaBytesAddsTheCategories)
{
    PhoneReport r;
    EXPECT_EQ(totalFolviaBytes(r), 0);
    r.folviaBytes = {{"a", 5}, {"b", 7}};
    EXPECT_EQ(totalFolviaBytes(r), 12);
    // The sum stops at the largest value instead of overflowing, which for signed integers is
    // undefined behaviour.
    r.folviaBytes = {{"a", INT64_MAX}, {"b", 7}};
    EXPECT_EQ(totalFolviaBytes(r), INT64_MAX);
}

TEST(LinkRecords, FileRefsCompareAndHashOverBothFields)
{
    const FileRef none{};
    const FileRef emptyMD5{std::nullopt, std::string()};
    EXPECT_FALSE(none == emptyMD5);
    EXPECT_EQ(LinkJson::write(none), QJsonObject());
    EXPECT_TRUE(LinkJson::readFileRef(LinkJson::write(none)) == none);
    // The same "a" as audio ID and as MD5 makes two different references, and an empty MD5 isn't
    // an absent one, so all four stay in the set.
    std::unordered_set<FileRef> set{none, emptyMD5, FileRef{std::string("a"), std::nullopt},
                                    FileRef{std::nullopt, std::string("a")}};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set.count(FileRef{std::string("a"), std::nullopt}), 1u);
}

TEST(LinkRecords, NamesLeaveOutAbsentNumbers)
{
    SyncPlan plan;
    plan.id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    // The last three fields are the numbers, left without a value; they must not turn up as 0 or
    // null.
    plan.names = std::vector<SyncPlan::Names>{SyncPlan::Names{"a", "t", "ar", "", "al", "g", {}, {}, {}}};
    const QJsonObject names = LinkJson::write(plan)["names"].toArray()[0].toObject();
    EXPECT_FALSE(names.contains("trackNumber"));
    EXPECT_FALSE(names.contains("discNumber"));
    EXPECT_FALSE(names.contains("year"));
    EXPECT_EQ(LinkJson::write(plan)["id"].toString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    plan.favorites.reset();
    EXPECT_FALSE(LinkJson::write(plan).contains("favorites"));
}

// The extension names a file in the music folder: nothing but a short run of letters and digits
// may pass, or a phone could smuggle a path in.
TEST(LinkRecords, APhonesFileExtensionIsTakenOnlyWhenItIsPlain)
{
    // Ten characters is the limit: "abcdefghij" passes and "a1234567890", with eleven, becomes
    // m4a. Case is kept, as FLAC shows. The length 4 keeps the zero byte in the string, and the
    // two bytes of an accented letter don't count as letters.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "m4a"},
        {std::string(""), "m4a"},
        {std::string("mp3"), "mp3"},
        {std::string("FLAC"), "FLAC"},
        {std::string("a1234567890"), "m4a"},
        {std::string("abcdefghij"), "abcdefghij"},
        {std::string("m4a/../../x"), "m4a"},
        {std::string("../x"), "m4a"},
        {std::string("mp 3"), "m4a"},
        {std::string("mp3\0", 4), "m4a"},
        {std::string("\xc3\xa9"), "m4a"},
        {std::string("."), "m4a"},
    };
    for (const auto& [ext, expected] : cases)
        EXPECT_EQ(safeExtension(ext), expected) << ext.value_or("(none)");
}

TEST(LinkRecords, AReportWithoutADateFails)
{
    const char* json = R"({"report":{"_0":{"modelIdentifier":"m","systemVersion":"s","appVersion":"a",
        "capacityBytes":1,"freeBytes":1,"folviaBytes":{},"songs":[],"audioIDsPending":0}}})";
    EXPECT_FALSE(decodeMessage(json));
    const char* dated = R"({"report":{"_0":{"modelIdentifier":"m","systemVersion":"s","appVersion":"a",
        "capacityBytes":1,"freeBytes":1,"folviaBytes":{},"songs":[],"audioIDsPending":0,"date":0}}})";
    auto message = decodeMessage(dated);
    ASSERT_TRUE(message);
    // The message counts seconds from the start of 2001, so 0 is 11323 days after 1970: 11323 *
    // 86400 = 978307200.
    EXPECT_EQ(secondsSince1970(std::get<Link::Report>(*message).report.date), 978307200.0);
}

}
}
