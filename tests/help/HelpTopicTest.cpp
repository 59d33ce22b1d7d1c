/*
 * Pins the built-in help topics against a hand-kept table and checks the rules their content must
 * keep. The table gives group, id, title, symbol and block layout per topic, and shape turns a
 * real topic's blocks into the same short notation so that the two compare as strings. Other tests
 * check lookup by id, See Also links, search text, equality and hashing, and scan the strings a
 * reader sees for foreign words and unpaired marks. A topic that is added, moved or laid out
 * differently needs the table changed with it, and the fixed counts too if the group sizes differ.
 */
#include "help/HelpTopic.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace folvia;
using Block = HelpTopic::Block;

namespace {

// A page's blocks in short: t text, h heading, sN steps of N items, bN bullets of N items,
// n note, c caution, see.
QString shape(const HelpTopic& topic)
{
    QStringList parts;
    for (const Block& block : topic.blocks) {
        switch (block.kind) {
        case Block::Kind::text: parts << "t"; break;
        case Block::Kind::heading: parts << "h"; break;
        // The item count is part of the notation, so adding or dropping one step fails the table
        // test: four steps give s4, five give s5.
        case Block::Kind::steps: parts << "s" + QString::number(block.items.size()); break;
        case Block::Kind::bullets: parts << "b" + QString::number(block.items.size()); break;
        case Block::Kind::note: parts << "n"; break;
        case Block::Kind::caution: parts << "c"; break;
        case Block::Kind::see: parts << "see"; break;
        }
    }
    return parts.join(' ');
}

// One expected topic. The first four fields are compared with the real strings, and the last holds
// the notation that the shape function returns.
struct TopicRow {
    const char* group;
    const char* id;
    const char* title;
    const char* symbol;
    const char* shape;
};

// Rows stand in the order in which groups() yields its groups and their topics, because the test
// compares by position. For glance, "t t h b3 h s3 see" means two texts, a heading, three bullets,
// a heading, three steps and the closing links.
const TopicRow topicTable[] = {
    {"Getting Started", "glance", "Folvia at a Glance", "music.note.house", "t t h b3 h s3 see"},
    {"Getting Started", "places", "Where Folvia Keeps Things", "folder", "t h t n h t b5 h t see"},
    {"Importing", "musicApp", "Import from Your Apple Music Library", "square.and.arrow.down", "t h b4 h b3 h t see"},
    {"Importing", "purchases", "Make Sure Your Purchases Are Downloaded", "icloud.and.arrow.down", "t h s4 h s3 h t h t n n t see"},
    {"Importing", "folders", "Import Folders, Files and Playlists", "folder.badge.plus", "h t t h t h t h t see"},
    {"Importing", "skipped", "Which Files Are Skipped", "nosign", "t h t h b3 t h t t h t h t h t h t see"},
    {"Importing", "history", "See Why a Song Was Skipped", "clock.arrow.circlepath", "t h s3 h s3 t h t n see"},
    {"Organizing", "order", "A Good Order for Cleaning Up", "list.number", "t s7 t n see"},
    {"Organizing", "albumArtist", "Album Artist, Compilations and Guest Artists", "person.2", "t b2 t t h t b2 t h t b3 h t h s3 t see"},
    {"Organizing", "editing", "Edit Song Information and Write Tags", "pencil", "h s4 h b4 t h t h t t n see"},
    {"Organizing", "names", "Clean Up Artist and Album Names", "textformat.abc", "t h b3 h t h t n see"},
    {"Organizing", "genres", "Fix Missing and Mixed Genres", "guitars", "t b2 h t h t h b4 t n see"},
    {"Organizing", "duplicates", "Remove Duplicate Songs", "square.on.square", "t h t b3 s3 h t h t h b3 n see"},
    {"Organizing", "art", "Find Missing Album Art", "photo", "t s5 h t h b5 n see"},
    {"Organizing", "deleted", "Delete Songs and Put Them Back", "trash", "t b4 t see"},
    {"Organizing", "playlists", "Make and Organize Playlists", "music.note.list", "b5 h t t h t h t see"},
    {"Organizing", "favorites", "Keep Your Favorites", "heart", "b3 h t t see"},
    {"Moving and Starting Over", "moving", "Copy Your Library to Another Computer", "arrow.left.arrow.right", "t h s4 h s2 h s5 h b6 n see"},
    {"Moving and Starting Over", "reset", "Start Over with an Empty Library", "arrow.counterclockwise", "c t h b7 t h s3 h s6 h t t c n see"},
    {"Phones and Playing", "phones", "Put Music on an iPhone or iPad", "iphone", "h s3 h t h t c t see"},
    {"Phones and Playing", "sonos", "Play Your Music on Sonos", "network", "t h s3 t h b3 h t see"},
    {"Phones and Playing", "dlna", "Play Your Music on DLNA and UPnP Players", "hifispeaker.2", "t h s3 t h b4 h b3 h b3 c t see"},
    {"Phones and Playing", "shortcuts", "Keyboard Shortcuts", "keyboard", "h b5 h b7 h b1"},
};

// Every string a reader sees on a page, titles and headings included.
QStringList pageStrings(const HelpTopic& topic)
{
    // See blocks are left out below because their items are topic ids, not words shown as written.
    // The other kinds add their items in page order after the title.
    QStringList strings{topic.title};
    for (const Block& block : topic.blocks) {
        if (block.kind != Block::Kind::see)
            strings += block.items;
    }
    return strings;
}

}

TEST(HelpTopicTest, TheTopicsAreListedInTheirGroupsAndOrder)
{
    QList<const TopicRow*> expected;
    for (const TopicRow& row : topicTable)
        expected << &row;
    // Runs on across groups: after the two Getting Started topics it is 2, the index of the
    // musicApp row.
    int at = 0;
    for (const HelpTopic::Group& group : HelpTopic::groups()) {
        for (const HelpTopic& topic : group.topics) {
            // Stops before reading past the table when there are more topics than rows. The check
            // after the loops catches the opposite case, rows left over with no topic.
            ASSERT_LT(at, expected.size());
            const TopicRow& row = *expected[at++];
            SCOPED_TRACE(row.id);
            EXPECT_EQ(group.title, row.group);
            EXPECT_EQ(topic.id, row.id);
            EXPECT_EQ(topic.title, row.title);
            EXPECT_EQ(topic.symbol, row.symbol);
            EXPECT_EQ(shape(topic), row.shape);
        }
    }
    EXPECT_EQ(at, expected.size());
}

TEST(HelpTopicTest, FiveGroupsOfTwentyThreeTopics)
{
    QList<qsizetype> counts;
    QStringList titles;
    for (const auto& group : HelpTopic::groups()) {
        counts << group.topics.size();
        titles << group.title;
    }
    // 2 + 5 + 10 + 2 + 4 = 23, the size expected of all() below.
    EXPECT_EQ(counts, (QList<qsizetype>{2, 5, 10, 2, 4}));
    EXPECT_EQ(titles, (QStringList{"Getting Started", "Importing", "Organizing", "Moving and Starting Over", "Phones and Playing"}));

    const auto& all = HelpTopic::all();
    ASSERT_EQ(all.size(), 23);
    EXPECT_EQ(all.front().id, "glance");
    EXPECT_EQ(all.back().id, "shortcuts");
    // A set keeps one copy of a repeated id, so two topics sharing an id would leave 22 here.
    QSet<QString> ids;
    for (const auto& topic : all)
        ids.insert(topic.id);
    EXPECT_EQ(ids.size(), 23) << "ids are unique";
    // Built once: the same list every time.
    EXPECT_EQ(&HelpTopic::all(), &all);
}

TEST(HelpTopicTest, NamedFindsExactlyTheGivenId)
{
    for (const TopicRow& row : topicTable) {
        const auto topic = HelpTopic::named(row.id);
        ASSERT_TRUE(topic.has_value()) << row.id;
        EXPECT_EQ(topic->title, row.title);
    }
    // Near misses: the lookup must not fold case, trim a trailing space or take the empty string
    // for a topic.
    for (const char* missing : {"", "Glance", "GLANCE", "glance ", "musicapp", "noSuchTopic"})
        EXPECT_FALSE(HelpTopic::named(missing).has_value()) << '"' << missing << '"';
}

TEST(HelpTopicTest, SeeAlsoEndsEveryTopicButTheShortcutsAndNamesOthers)
{
    for (const auto& topic : HelpTopic::all()) {
        SCOPED_TRACE(topic.id.toStdString());
        // Counted per topic so that a second See Also block fails as well as an absent one.
        int seeBlocks = 0;
        for (const Block& block : topic.blocks) {
            if (block.kind != Block::Kind::see)
                continue;
            ++seeBlocks;
            EXPECT_FALSE(block.items.isEmpty());
            for (const QString& id : block.items) {
                EXPECT_TRUE(HelpTopic::named(id).has_value()) << id.toStdString();
                // A topic must not list itself, as the link would lead back to the same page.
                EXPECT_NE(id, topic.id);
            }
        }
        if (topic.id == "shortcuts") {
            EXPECT_EQ(seeBlocks, 0);
        } else {
            EXPECT_EQ(seeBlocks, 1);
            // back() needs a non-empty list, so this stops the test before the access.
            ASSERT_FALSE(topic.blocks.isEmpty());
            EXPECT_EQ(topic.blocks.back().kind, Block::Kind::see);
        }
    }
}

TEST(HelpTopicTest, SearchTextJoinsTheWordsWithoutMarksOrLinks)
{
    struct Case {
        const char* name;
        HelpTopic topic;
        const char* expected;
    };
    // The expected text is the title, then the block items in order, joined by single spaces. Bold
    // marks go, backquotes stay and see ids are left out: the title Sonos with "**Fix** files" and
    // two links gives "Sonos Fix files".
    const Case cases[] = {
        {"title, a bold word and a link", {"a", "Sonos", "network", {Block::text("**Fix** files"), Block::see({"dlna", "places"})}}, "Sonos Fix files"},
        {"list items in order, one space apart",
         {"b", "Title", "x", {Block::steps({"one", "two"}), Block::bullets({"**three**", "four"}), Block::heading("Five")}},
         "Title one two three four Five"},
        {"every string kind", {"c", "T", "x", {Block::note("n"), Block::caution("c"), Block::heading("h"), Block::text("`code`")}}, "T n c h `code`"},
        {"letter case as written", {"d", "MiXed", "x", {Block::text("CAPS")}}, "MiXed CAPS"},
        {"only a title", {"e", "Alone", "x", {}}, "Alone"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.topic.searchText(), QString::fromUtf8(c.expected)) << c.name;

    const auto sonos = HelpTopic::named("sonos");
    ASSERT_TRUE(sonos);
    EXPECT_FALSE(sonos->searchText().contains("**"));
    EXPECT_FALSE(sonos->searchText().contains("dlna")) << "see ids are not words of the page";
    // The space at the end of the expected start shows that the page's words follow the title with
    // a separator.
    EXPECT_TRUE(sonos->searchText().startsWith("Play Your Music on Sonos "));
}

TEST(HelpTopicTest, TopicsAreEqualByIdAndBlocksByKindAndPayload)
{
    // a and b share the id and nothing else, while c differs from a in the id alone. So a and b
    // must be equal with equal hashes, and a set of the three holds two topics, sonos and dlna.
    const HelpTopic a{"sonos", "One title", "network", {Block::text("x")}};
    const HelpTopic b{"sonos", "Another title", "photo", {}};
    const HelpTopic c{"dlna", "One title", "network", {Block::text("x")}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    EXPECT_EQ(QSet<HelpTopic>({a, b, c}).size(), 2);

    struct Case {
        Block left;
        Block right;
        bool equal;
    };
    // Order, length and kind each break equality on their own. The last row has the same single
    // string on both sides, so the kind must tell them apart.
    const Case cases[] = {
        {Block::text("same"), Block::text("same"), true},
        {Block::text("same"), Block::heading("same"), false},
        {Block::note("same"), Block::caution("same"), false},
        {Block::steps({"a", "b"}), Block::steps({"a", "b"}), true},
        {Block::steps({"a", "b"}), Block::bullets({"a", "b"}), false},
        {Block::steps({"a", "b"}), Block::steps({"b", "a"}), false},
        {Block::steps({"a", "b"}), Block::steps({"a"}), false},
        {Block::see({"dlna"}), Block::see({"dlna"}), true},
        {Block::text("a"), Block::steps({"a"}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal);
        // Hashes are compared for equal pairs only, since equal values must hash alike while
        // unequal ones may collide.
        if (c.equal) {
            EXPECT_EQ(qHash(c.left), qHash(c.right));
        }
    }
    // The kind is part of the hash: a text and a heading of one string hash apart.
    EXPECT_NE(qHash(Block::text("same")), qHash(Block::heading("same")));
}

TEST(HelpTopicTest, TheTextsSpeakOfThisDesktop)
{
    // Keys, programs and folders of another system must not reach a page.
    const QStringList foreign{"⌘", "⇧", "⌥", "⌫", "Finder", "macOS", "System Settings", "Application Support",
                              "~/Library", "AirDrop", "Window ▸ Playlist",
                              // Copies are clones on file systems that clone; ext4 does not.
                              "are clones, so they take no extra space"};
    // The word borders catch Mac and Macs as whole words and leave a longer word such as Machine
    // alone.
    const QRegularExpression mac("\\bMacs?\\b");
    for (const auto& topic : HelpTopic::all()) {
        for (const QString& string : pageStrings(topic)) {
            for (const QString& word : foreign)
                EXPECT_FALSE(string.contains(word)) << topic.id.toStdString() << ": " << string.toStdString();
            EXPECT_FALSE(string.contains(mac)) << topic.id.toStdString() << ": " << string.toStdString();
            // Marks come in pairs, so no asterisk or backquote shows on the page.
            EXPECT_EQ(string.count("**") % 2, 0) << string.toStdString();
            EXPECT_EQ(string.count('`') % 2, 0) << string.toStdString();
            // Finds an asterisk with no other asterisk beside it: "*a" matches, "**a**" does not.
            // Counting double asterisks cannot notice such a single one.
            EXPECT_FALSE(string.contains(QRegularExpression("(^|[^*])\\*([^*]|$)"))) << string.toStdString();
        }
    }
}

TEST(HelpTopicTest, TheSupportSiteIsAWebAddress)
{
    const QUrl& site = HelpTopic::supportSite();
    EXPECT_TRUE(site.isValid());
    EXPECT_EQ(site.scheme(), "https");
    // A URL can be valid and still have no host, so the host gets its own check.
    EXPECT_FALSE(site.host().isEmpty());
}
