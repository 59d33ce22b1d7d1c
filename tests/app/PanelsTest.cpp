#include "app/ui/Panels.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace folvia;

TEST(LibraryExportPanel, ProposesTodaysDatedName)
{
    EXPECT_TRUE(QRegularExpression("^Folvia Library \\d{4}-\\d{2}-\\d{2}\\.csv$").match(LibraryExportPanel::proposedName()).hasMatch());
}

TEST(LibraryExportPanel, NamesTheMusicFolderWithTheHomeFolderAbbreviated)
{
    EXPECT_EQ(LibraryExportPanel::message("/home/ann/Music/Folvia", "/home/ann"),
              "Every song with all its details, and where its file is in ~/Music/Folvia. "
              "Numbers, Excel and other music apps can read it.");
    EXPECT_EQ(LibraryExportPanel::message("/srv/music", "/home/ann"),
              "Every song with all its details, and where its file is in /srv/music. "
              "Numbers, Excel and other music apps can read it.");
    EXPECT_EQ(LibraryExportPanel::message("/home/anna/Music", "/home/ann"),
              "Every song with all its details, and where its file is in /home/anna/Music. "
              "Numbers, Excel and other music apps can read it.");
}
