/*
 * Drives a HelpView over a real HelpState and checks that the topic list, the search field and the
 * shown page stay in step. Input goes in through the search text, the list's current item or
 * HelpState::setTopic(), and the outcome is read back from help.topic(), page() and the
 * highlighted row. Rows are matched by the topic id in their Qt::UserRole data, not by title. Each
 * test makes its own windows, so no search or topic carries over, and a fresh one opens on
 * "glance".
 */
#include "help/ui/HelpView.h"

#include "help/HelpState.h"
#include "help/ui/HelpPageView.h"
#include "widgets/UnavailableView.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace folvia;

namespace {

// "Group: id id | Group: id", as the list shows the topics.
QString listed(const QTreeWidget* list)
{
    QStringList sections;
    // A group without children would still give "Title: ", so an empty result means that the list
    // has no top-level items at all.
    for (int g = 0; g < list->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = list->topLevelItem(g);
        QStringList ids;
        for (int t = 0; t < group->childCount(); ++t)
            ids << group->child(t)->data(0, Qt::UserRole).toString();
        sections << group->text(0) + ": " + ids.join(' ');
    }
    return sections.join(" | ");
}

// Returns null when the list holds no row with this id, as after a search that leaves it out. The
// tree owns the item, so look it up after setting the search text, not before.
QTreeWidgetItem* row(const QTreeWidget* list, const QString& id)
{
    for (int g = 0; g < list->topLevelItemCount(); ++g) {
        for (int t = 0; t < list->topLevelItem(g)->childCount(); ++t) {
            if (list->topLevelItem(g)->child(t)->data(0, Qt::UserRole).toString() == id)
                return list->topLevelItem(g)->child(t);
        }
    }
    return nullptr;
}

QString highlighted(const QTreeWidget* list)
{
    // Any number of selected rows other than one gives a text such as "(0 rows)", so a failed
    // comparison also tells how many were selected.
    const auto selected = list->selectedItems();
    return selected.size() == 1 ? selected[0]->data(0, Qt::UserRole).toString() : QString("(%1 rows)").arg(selected.size());
}

struct Window {
    // Must stay above the view: members are built in order and destroyed in reverse, so the
    // pointer given to the view is valid for the view's whole life.
    HelpState help;
    HelpView view{&help};
    Window()
    {
        view.resize(940, 680);
        // isVisible() is false for a child of a window that isn't shown, so without this the
        // placeholder would seem hidden in every test.
        view.show();
    }
};

}

TEST(HelpViewTest, ListsEveryTopicUnderItsGroupWithoutASearch)
{
    Window w;
    EXPECT_EQ(w.view.searchField()->placeholderText(), "Search Help");
    const QTreeWidget* list = w.view.topicList();
    // Stops the test on a mismatch, because the loop below dereferences five top-level items.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    int topics = 0;
    for (int g = 0; g < 5; ++g) {
        const auto* group = list->topLevelItem(g);
        EXPECT_EQ(group->text(0), HelpTopic::groups()[g].title);
        EXPECT_FALSE(group->flags() & Qt::ItemIsSelectable);
        EXPECT_TRUE(group->isExpanded());
        // Bounded by the rows, not by the topics, so a missing row isn't noticed here; the total
        // after the loops catches it.
        for (int t = 0; t < group->childCount(); ++t) {
            const auto& topic = HelpTopic::groups()[g].topics[t];
            EXPECT_EQ(group->child(t)->text(0), topic.title);
            ++topics;
        }
    }
    EXPECT_EQ(topics, 23);
    EXPECT_FALSE(w.view.noResults()->isVisible());
    // It opens on the shown topic, highlighted.
    EXPECT_EQ(highlighted(list), "glance");
    ASSERT_NE(w.view.page(), nullptr);
    EXPECT_EQ(w.view.page()->topicId(), "glance");
}

TEST(HelpViewTest, TheSearchFiltersTheList)
{
    struct Case {
        const char* search;
        const char* listed;  // empty: nothing, with the placeholder
    };
    // Taken from a window that was never searched, so the blank searches below are compared with
    // the real full list.
    const QString everything = [] {
        Window w;
        return listed(w.view.topicList());
    }();
    // Letter case and word order don't matter, but each word has to match: "smbpasswd" finds
    // "sonos", while "smbpasswd xylophone" finds nothing.
    const Case cases[] = {
        {"subscription", "Importing: musicApp skipped"},
        {"SUBSCRIPTION", "Importing: musicApp skipped"},
        {"smbpasswd reserved", "Phones and Playing: sonos"},
        {"reserved smbpasswd", "Phones and Playing: sonos"},
        {"xylophone", ""},
        {"smbpasswd xylophone", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        Window w;
        w.view.searchField()->setText(c.search);
        EXPECT_EQ(listed(w.view.topicList()), c.listed);
        EXPECT_EQ(w.view.noResults()->isVisible(), QString(c.listed).isEmpty());
        if (QString(c.listed).isEmpty()) {
            EXPECT_EQ(w.view.noResults()->title(), QString("No Results for \u201C%1\u201D").arg(c.search));
        }
        // The search never changes the page shown.
        EXPECT_EQ(w.help.topic(), "glance");
        ASSERT_NE(w.view.page(), nullptr);
        EXPECT_EQ(w.view.page()->topicId(), "glance");
    }
    for (const char* all : {"", "   "}) {
        Window w;
        // Empties the list first, so the blank text has to bring the rows back rather than merely
        // leave them.
        w.view.searchField()->setText("xylophone");
        w.view.searchField()->setText(all);
        EXPECT_EQ(listed(w.view.topicList()), everything) << '"' << all << '"';
        EXPECT_FALSE(w.view.noResults()->isVisible());
    }
}

TEST(HelpViewTest, ReturnInTheSearchOpensTheFirstTopicFound)
{
    Window w;
    w.view.searchField()->setText("smbpasswd");
    QTest::keyClick(w.view.searchField(), Qt::Key_Return);
    EXPECT_EQ(w.help.topic(), "sonos");
    ASSERT_NE(w.view.page(), nullptr);
    EXPECT_EQ(w.view.page()->topicId(), "sonos");
    // Nothing found: Return keeps the page.
    w.view.searchField()->setText("xylophone");
    QTest::keyClick(w.view.searchField(), Qt::Key_Return);
    EXPECT_EQ(w.help.topic(), "sonos");
}

TEST(HelpViewTest, EveryTopicIsReachedThroughTheSearch)
{
    Window w;
    for (const HelpTopic& topic : HelpTopic::all()) {
        // A word of the page's text, other than the title.
        const QStringList words = topic.blocks.front().items.front().split(' ', Qt::SkipEmptyParts);
        // Takes the middle word and strips the bold marks: "Drop **music** here" has three words,
        // 3 / 2 is 1, and "**music**" becomes "music".
        const QString word = words.value(words.size() / 2).remove("**");
        w.view.searchField()->setText(word);
        QTreeWidgetItem* found = row(w.view.topicList(), topic.id);
        // A null row passed to setCurrentItem() would only clear the current item, so the test
        // stops here and names the topic and the word.
        ASSERT_NE(found, nullptr) << topic.id.toStdString() << " by " << word.toStdString();
        w.view.topicList()->setCurrentItem(found);
        EXPECT_EQ(w.help.topic(), topic.id);
        ASSERT_NE(w.view.page(), nullptr);
        EXPECT_EQ(w.view.page()->topicId(), topic.id);
    }
}

TEST(HelpViewTest, ChoosingARowShowsItsTopicAndTheSameRowChangesNothing)
{
    Window w;
    QTreeWidget* list = w.view.topicList();
    list->setCurrentItem(row(list, "dlna"));
    EXPECT_EQ(w.help.topic(), "dlna");
    HelpPageView* page = w.view.page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->topicId(), "dlna");

    // Attached after the first choice, so it counts only what the repeated choices cause.
    QSignalSpy changed(&w.help, &HelpState::topicChanged);
    list->setCurrentItem(row(list, "dlna"));
    w.help.setTopic("dlna");
    EXPECT_EQ(changed.count(), 0);
    // Compares pointers, since a rebuilt page for the same topic would have the same topicId().
    EXPECT_EQ(w.view.page(), page) << "the page is not made again";

    // A group's title is no topic, and a cleared selection keeps the topic.
    list->setCurrentItem(list->topLevelItem(0));
    list->clearSelection();
    list->setCurrentItem(nullptr);
    EXPECT_EQ(w.help.topic(), "dlna");
    EXPECT_EQ(w.view.page(), page);
}

TEST(HelpViewTest, ATopicChosenElsewhereKeepsTheSearch)
{
    Window w;
    w.view.searchField()->setText("subscription");
    // The menu or a link shows a topic the filtered list doesn't hold: no row is highlighted.
    w.help.setTopic("shortcuts");
    EXPECT_EQ(w.view.searchField()->text(), "subscription");
    EXPECT_EQ(listed(w.view.topicList()), "Importing: musicApp skipped");
    EXPECT_EQ(highlighted(w.view.topicList()), "(0 rows)");
    ASSERT_NE(w.view.page(), nullptr);
    EXPECT_EQ(w.view.page()->topicId(), "shortcuts");
    // One it does hold is highlighted.
    w.help.setTopic("skipped");
    EXPECT_EQ(highlighted(w.view.topicList()), "skipped");
    // Clearing the search highlights the shown topic in the whole list.
    w.help.setTopic("shortcuts");
    w.view.searchField()->clear();
    EXPECT_EQ(highlighted(w.view.topicList()), "shortcuts");
}

TEST(HelpViewTest, AnUnknownTopicLeavesThePageEmpty)
{
    Window w;
    w.help.setTopic("noSuchTopic");
    EXPECT_EQ(w.view.page(), nullptr);
    EXPECT_EQ(highlighted(w.view.topicList()), "(0 rows)");
    // Counts the page widgets still in the view, so an old page that was just hidden would fail
    // this even with page() null.
    EXPECT_TRUE(w.view.findChildren<HelpPageView*>().isEmpty());
    w.help.setTopic("sonos");
    ASSERT_NE(w.view.page(), nullptr);
    EXPECT_EQ(w.view.page()->topicId(), "sonos");
    // Exactly one page: the new one was added and none was left beside it.
    EXPECT_EQ(w.view.findChildren<HelpPageView*>().size(), 1);
}
