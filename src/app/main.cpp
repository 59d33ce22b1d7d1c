#include "app/ui/FolviaApp.h"
#include "app/views/AllViews.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folvia"));
    QApplication::setOrganizationName(QStringLiteral("Folvia"));
    QApplication::setApplicationDisplayName(QStringLiteral("Folvia"));

    folvia::registerAllViews();
    folvia::FolviaApp folvia(folvia::LibraryModel::Folders::standard());
    folvia.showMain();
    return app.exec();
}
