#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include <filesystem>
#include <string>

// The test main points the home folder and the XDG folders into a temporary folder, so that
// no test can touch the user's own files (an iCloud folder test once removed one).
TEST(TestHome, HomeAndTheXDGFoldersLieInATemporaryFolder)
{
    const std::string temp = std::filesystem::temp_directory_path().string();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const std::string value = qEnvironmentVariable(name).toStdString();
        EXPECT_TRUE(value.starts_with(temp + "/")) << name << " is " << value;
    }
    EXPECT_TRUE(std::filesystem::is_directory(qEnvironmentVariable("HOME").toStdString()));
    EXPECT_TRUE(QDir::homePath().startsWith(QString::fromStdString(temp + "/")));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::MusicLocation).startsWith(QString::fromStdString(temp + "/")));
}
