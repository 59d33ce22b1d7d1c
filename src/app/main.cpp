#include "app/ui/FolviaApp.h"
#include "app/views/AllViews.h"
#include "platform/Descriptors.h"
#include "platform/LibraryClaim.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <csignal>

int main(int argc, char** argv)
{
    // A phone that goes away while the link writes to it must end that connection, not the
    // program: TLS writes to a closed socket would otherwise raise SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Tag writes keep two descriptors open for each song of a batch, and batches of many songs
    // wait on the disk far less often.
    folvia::platform::raiseDescriptorLimit();
    QApplication app(argc, argv);
    // Logging out or `kill` quits as the Quit command does, saying goodbye to the network.
    folvia::platform::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &folvia::platform::QuitSignals::quitRequested, &app, &QCoreApplication::quit);
    QApplication::setApplicationName(QStringLiteral("Folvia"));
    QApplication::setApplicationVersion(QStringLiteral(FOLVIA_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Folvia"));
    QApplication::setApplicationDisplayName(QStringLiteral("Folvia"));
    // Ties the windows to the installed folvia.desktop (its name and icon in the dock and the
    // media panel); the icon theme's copy wins over the built-in one.
    QApplication::setDesktopFileName(QStringLiteral("folvia"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("folvia"), QIcon(QStringLiteral(":/folvia.svg"))));

    // One copy at a time on a library, settled before the library is opened or anything in
    // the music folder is swept: a second start brings the first copy's window forward.
    const auto folders = folvia::LibraryFolders::standard();
    folvia::platform::LibraryClaim claim(folders.support);
    if (!claim.held()) {
        if (claim.askHolderToRaise(std::chrono::seconds(5)))
            return 0;
        QMessageBox::warning(nullptr, QStringLiteral("Folvia"),
                             QStringLiteral("The library is in use.\n\nAnother copy of Folvia has the library in %1 "
                                            "open and doesn't answer. Quit that copy, then open Folvia again.")
                                 .arg(QString::fromStdString(folders.support.string())));
        return 1;
    }

    folvia::registerAllViews();
    folvia::FolviaApp folvia(folders);
    QObject::connect(&claim, &folvia::platform::LibraryClaim::raiseRequested, &folvia, &folvia::FolviaApp::raiseMain);
    claim.listen();
    folvia.showMain();
    return app.exec();
}
