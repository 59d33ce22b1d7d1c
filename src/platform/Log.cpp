/*
 * Defines the logging categories and writes a caught exception to one of them as a single line,
 * what was being done followed by the reason. Both public functions go through log(), which picks
 * up the exception in flight by itself, so they belong inside a catch block; elsewhere the reason
 * reads "no failure".
 */
#include "platform/Log.h"

#include <QMessageLogger>

namespace folvia {

// With QtInfoMsg as the threshold, debug messages are off by default, and so is what
// logQuietFailure() writes.
Q_LOGGING_CATEGORY(lcApp, "folvia.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcArt, "folvia.art", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudioFiles, "folvia.audiofiles", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBrowse, "folvia.browse", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCleanup, "folvia.cleanup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcImport, "folvia.import", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMediaServer, "folvia.mediaserver", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "folvia.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayback, "folvia.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlaylists, "folvia.playlists", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "folvia.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTagEdit, "folvia.tagedit", QtInfoMsg)

QString reasonOf(std::exception_ptr failure)
{
    if (!failure)
        return QStringLiteral("no failure");
    // An exception_ptr can't be looked into directly; throwing it again gives access to what().
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

namespace {

void log(const QLoggingCategory& category, QtMsgType type, std::string_view doing, const SourceLocation& where)
{
    if (!category.isEnabled(type))
        return;
    // Built by hand so that the message carries the location passed in instead of this function's.
    QMessageLogger logger(where.file_name(), int(where.line()), where.function_name(), category.categoryName());
    const QString text = QString::fromUtf8(doing.data(), qsizetype(doing.size())) + QStringLiteral(": ") + reasonOf(std::current_exception());
    if (type == QtDebugMsg)
        logger.debug().noquote() << text;
    else
        logger.warning().noquote() << text;
}

}

void logFailure(const QLoggingCategory& category, std::string_view doing, SourceLocation where)
{
    log(category, QtWarningMsg, doing, where);
}

void logQuietFailure(const QLoggingCategory& category, std::string_view doing, SourceLocation where)
{
    log(category, QtDebugMsg, doing, where);
}

}
