#include "app/ui/FolviaApp.h"
#include "app/views/AllViews.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folvia"));
    QApplication::setOrganizationName(QStringLiteral("Folvia"));
    QApplication::setApplicationDisplayName(QStringLiteral("Folvia"));
    // Ties the windows to the installed folvia.desktop (its name and icon in the dock and the
    // media panel); the icon theme's copy wins over the built-in one.
    QApplication::setDesktopFileName(QStringLiteral("folvia"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("folvia"), QIcon(QStringLiteral(":/folvia.svg"))));

    folvia::registerAllViews();
    folvia::FolviaApp folvia(folvia::LibraryModel::Folders::standard());
    folvia.showMain();
    return app.exec();
}
