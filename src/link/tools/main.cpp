// folvia-phone: a command-line stand-in for the companion phone app, for trying the phone link
// by hand. Its songs, playlists and keys live in the folder given with --folder.
#include "link/LinkRecords.h"
#include "link/tools/PhoneStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <iostream>

using namespace folvia;

namespace {

// Writes the message to standard error and hands back 1, so a caller can end with "return
// fail(...)" and standard output stays free for results.
int fail(const QString& why)
{
    std::cerr << "folvia-phone: " << why.toStdString() << "\n";
    return 1;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("folvia-phone");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A stand-in for Folvia's phone app.\n"
        "Commands:\n"
        "  add FILE...            keep these song files\n"
        "  list                   list the songs kept\n"
        "  pair HOST PORT         pair with Folvia's pairing port (shows the four digits)\n"
        "  connect HOST PORT      connect to Folvia's paired port; report, answer and sync until it ends\n"
        "  unpair HOST PORT       tell Folvia this phone is unpaired and forget the key");
    parser.addHelpOption();
    // The default folder is a relative path, so without --folder the phone's data lands under the
    // directory the tool is started from.
    parser.addOption({"folder", "Where the phone keeps its songs, playlists and keys.", "folder", "folvia-phone"});
    parser.addOption({"model", "The phone's model identifier (with pair).", "model"});
    parser.addPositionalArgument("command", "add, list, pair, connect or unpair");
    // process() ends the program itself for --help and for options it doesn't know, so the code
    // below sees parsed, known options.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        parser.showHelp(1);

    try {
        // Declared after app, so it is destroyed before the application object is.
        PhoneStandIn phone(parser.value("folder").toStdString());
        if (parser.isSet("model"))
            phone.setIdentity(phone.phoneID(), parser.value("model").toStdString());
        const QString command = args[0];
        if (command == "add") {
            // args[0] is the command itself, so the files start at index 1. With no files the loop
            // does nothing and the command still ends with 0.
            for (const QString& file : args.mid(1))
                phone.addSong(file.toStdString());
            return 0;
        }
        if (command == "list") {
            for (const auto& s : phone.songs())
                std::cout << s.song.md5 << "  " << s.song.artist << " - " << s.song.title << "  (" << s.song.size
                          << " bytes)\n";
            return 0;
        }
        // The commands that need no address have returned by now. This check is what makes args[1]
        // and args[2] valid to read.
        if (args.size() < 3)
            return fail("give the computer's address and port");
        const std::string host = args[1].toStdString();
        const uint16_t port = uint16_t(args[2].toUInt());
        // The callback writes this by reference while app.exec() runs in this same frame, so it is
        // still alive then.
        int status = 0;
        if (command == "pair") {
            std::cout << "Phone " << phone.phoneID() << " (" << friendlyModel(phone.model()) << ") asks to pair…\n";
            phone.pair(
                host, port, [](std::string code) { std::cout << "Code: " << code << "\n"
                                                             << std::flush; },
                [&](bool accepted, QString why) {
                    std::cout << (accepted ? "Paired.\n" : ("Not paired: " + why.toStdString() + "\n"));
                    // A refused pairing ends with 2, which a script can tell from the 1 that
                    // fail() gives for usage errors and exceptions.
                    status = accepted ? 0 : 2;
                    app.quit();
                });
            app.exec();
            return status;
        }
        if (command == "connect" || command == "unpair") {
            // Unpairing goes over an ordinary paired connection: it connects as "connect" does,
            // then calls unpair() once welcomed.
            const bool unpairing = command == "unpair";
            phone.welcomed = [&] {
                std::cout << "Connected.\n"
                          << std::flush;
                if (unpairing)
                    phone.unpair();
            };
            phone.saidGoodbye = [](QString reason) { std::cout << "Goodbye: " << reason.toStdString() << "\n"; };
            phone.syncDone = [](const LinkSyncProgress& p) {
                std::cout << "Sync done: " << p.added << " added, " << p.removed << " removed"
                          << (p.failure ? " (" + *p.failure + ")" : std::string()) << "\n"
                          << std::flush;
            };
            // Among these callbacks this is the one that ends app.exec(), so the command lasts
            // until the connection closes, and it exits with 0 whatever the reason.
            phone.closed = [&](QString why) {
                std::cout << "Disconnected: " << why.toStdString() << "\n";
                app.quit();
            };
            // The callbacks are set before this call so that no early event is missed. No computer
            // ID is given, so the one key kept is used.
            phone.connectTo(host, port);
            app.exec();
            return 0;
        }
        return fail("unknown command " + command);
    } catch (const std::exception& e) {
        return fail(QString::fromStdString(e.what()));
    }
}
