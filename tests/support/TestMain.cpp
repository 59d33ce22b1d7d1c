#include <gtest/gtest.h>

#include <QApplication>

// Every test binary runs inside a QApplication (offscreen under CTest), so
// engine code that posts to the GUI thread or uses Qt's locale behaves as in the app.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
