#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace folvia::test {

// Gathers the log lines of "folvia.*" categories, debug level included, while it lives; every
// line still reaches the handler before it. Lines may come from any thread.
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // Whether a line of `type` in `category` contains every one of `parts`.
    bool has(QtMsgType type, const QString& category, const std::vector<QString>& parts) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    QtMessageHandler previous_ = nullptr;
};

}
