#include "platform/Paths.h"

#include <QApplication>
#include <QMainWindow>

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Folvia");

    std::error_code ec;
    std::filesystem::create_directories(folvia::platform::Paths::supportFolder(), ec);

    QMainWindow window;
    window.setWindowTitle("Folvia");
    window.setMinimumSize(1100, 600);
    window.show();
    return app.exec();
}
