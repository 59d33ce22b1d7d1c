/*
 * Qt's message handler is a plain function with no user pointer, so the living capture is
 * published in one atomic pointer that the static handler loads for each message. Lines in
 * matching categories are stored under the mutex, then every line goes on to the handler installed
 * before. Queries work on a copy of the stored lines, so they can run while other threads log.
 */
#include "support/LogCapture.h"

#include <QLoggingCategory>

#include <atomic>

namespace folvia::test {

namespace {
std::atomic<LogCapture*> current{nullptr};
}

LogCapture::LogCapture()
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.*.debug=true"));
    current = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
    current = nullptr;
    QLoggingCategory::setFilterRules(QString());
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    LogCapture* capture = current.load();
    if (!capture)
        return;
    // A message without a category gets an empty name, which fails the prefix test and is passed
    // on only.
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    if (category.startsWith(QStringLiteral("folvia."))) {
        std::lock_guard lock(capture->mutex_);
        capture->lines_.push_back({type, category, text});
    }
    if (capture->previous_)
        capture->previous_(type, context, text);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::has(QtMsgType type, const QString& category, const std::vector<QString>& parts) const
{
    for (const auto& line : lines()) {
        if (line.type != type || line.category != category)
            continue;
        bool all = true;
        for (const auto& part : parts)
            all = all && line.text.contains(part);
        if (all)
            return true;
    }
    return false;
}

}
