#include "help/HelpState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace folvia;

TEST(HelpStateTest, StartsOnTheOverview)
{
    HelpState help;
    EXPECT_EQ(help.topic(), "glance");
}

TEST(HelpStateTest, OnlyARealChangeNotifies)
{
    struct Case {
        QString before;
        QString set;
        int notified;
    };
    const Case cases[] = {
        {"glance", "glance", 0},
        {"glance", "sonos", 1},
        {"sonos", "sonos", 0},
        // An id no topic has is kept as given; the window shows an empty page for it.
        {"glance", "noSuchTopic", 1},
        {"glance", "Glance", 1},
        {"glance", "", 1},
    };
    for (const Case& c : cases) {
        HelpState help;
        help.setTopic(c.before);
        QSignalSpy changed(&help, &HelpState::topicChanged);
        help.setTopic(c.set);
        EXPECT_EQ(changed.count(), c.notified) << c.before.toStdString() << " -> " << c.set.toStdString();
        EXPECT_EQ(help.topic(), c.set);
    }
}

TEST(HelpStateTest, ShowingSetsTheTopicBeforeAskingForTheWindow)
{
    HelpState help;
    QString topicWhenAsked;
    int asked = 0;
    QObject::connect(&help, &HelpState::windowRequested, &help, [&] {
        topicWhenAsked = help.topic();
        ++asked;
    });
    help.show("shortcuts");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(topicWhenAsked, "shortcuts");
    // The topic already shown: the window is still asked for (to come to the front), with no
    // change told.
    QSignalSpy changed(&help, &HelpState::topicChanged);
    help.show("shortcuts");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(changed.count(), 0);
}
