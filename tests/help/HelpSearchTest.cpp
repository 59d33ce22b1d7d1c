#include "help/HelpSearch.h"

#include <gtest/gtest.h>

#include <ostream>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace folvia;
using Block = HelpTopic::Block;

namespace {

// "Group: id id | Group: id" for a list of groups.
QString listed(const QList<HelpTopic::Group>& groups)
{
    QStringList sections;
    for (const auto& group : groups) {
        QStringList ids;
        for (const auto& topic : group.topics)
            ids << topic.id;
        sections << group.title + ": " + ids.join(' ');
    }
    return sections.join(" | ");
}

const QList<HelpTopic::Group> made{
    {"First", {{"a", "Alpha", "x", {Block::text("The **red** fox"), Block::see({"zebra"})}}, {"b", "Beta", "x", {Block::steps({"red", "blue"})}}}},
    {"Second", {{"c", "Gamma", "x", {Block::heading("Green"), Block::note("blue moon")}}}},
};

}

TEST(HelpSearchTest, KeepsTheTopicsHoldingEveryWord)
{
    struct Case {
        const char* search;
        const char* listed;
    };
    const Case cases[] = {
        {"", "First: a b | Second: c"},
        {"   ", "First: a b | Second: c"},
        {"red", "First: a b"},
        {"RED", "First: a b"},
        {"Blue", "First: b | Second: c"},
        // Words of different blocks, in any order.
        {"moon green", "Second: c"},
        {"  blue   red ", "First: b"},
        // Inside other words, and across a bold mark that is not part of the text.
        {"oon", "Second: c"},
        {"red fox", "First: a"},
        {"e red", "First: a b"},
        // The title is searched; "See Also" ids are not.
        {"gamma", "Second: c"},
        {"zebra", ""},
        {"red purple", ""},
        // Only the space separates words.
        {"red\tfox", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listed(shownHelpGroups(made, c.search)), c.listed) << '"' << c.search << '"';
}

TEST(HelpSearchTest, FindsTheAppsTopicsByTheirWords)
{
    struct Case {
        const char* search;
        const char* listed;
    };
    const Case cases[] = {
        {"smbpasswd", "Phones and Playing: sonos"},
        {"MUSICCAST", "Phones and Playing: dlna"},
        {"smbpasswd reserved", "Phones and Playing: sonos"},
        {"Universal Plug'n'Play", "Phones and Playing: dlna"},
        // A word in two topics of one group lists just those, under that group's title.
        {"subscription", "Importing: musicApp skipped"},
        {"ctrl+alt+i", "Phones and Playing: shortcuts"},
        // Bold marks are not in the way of a word that ends at one ("click **Save**.").
        {"save.", "Organizing: albumArtist editing"},
        // Ids are not words of any page.
        {"albumartist", ""},
        {"musicapp", ""},
        {"xylophone", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listed(shownHelpGroups(c.search)), c.listed) << c.search;

    const auto all = shownHelpGroups(QString());
    ASSERT_EQ(all.size(), 5);
    qsizetype topics = 0;
    for (const auto& group : all)
        topics += group.topics.size();
    EXPECT_EQ(topics, 23);
}

TEST(HelpSearchTest, EveryTopicIsFoundByItsTitleInAnyCase)
{
    for (const auto& topic : HelpTopic::all()) {
        for (const QString& search : {topic.title, topic.title.toUpper()}) {
            bool found = false;
            for (const auto& group : shownHelpGroups(search))
                found = found || group.topics.contains(topic);
            EXPECT_TRUE(found) << search.toStdString();
        }
    }
}
