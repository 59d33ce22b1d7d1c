#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace folvia {

// Where a log line was written from. libstdc++'s std::source_location needs a compiler builtin
// that clang has only from version 15 on; with an older clang the same comes from the
// builtins it has.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                                            const char* function = __builtin_FUNCTION())
    {
        return SourceLocation(file, line, function);
    }
    constexpr const char* file_name() const { return file_; }
    constexpr unsigned line() const { return unsigned(line_); }
    constexpr const char* function_name() const { return function_; }

private:
    constexpr SourceLocation(const char* file, int line, const char* function)
        : file_(file), line_(line), function_(function)
    {
    }
    const char* file_;
    int line_;
    const char* function_;
};
#endif

// One logging category per subsystem, named "folvia.<subsystem>". Failures a caller goes on
// from are warnings; a probe whose failure is its answer logs at debug level, which is off
// unless asked for (QT_LOGGING_RULES="folvia.*.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcArt)
Q_DECLARE_LOGGING_CATEGORY(lcAudioFiles)
Q_DECLARE_LOGGING_CATEGORY(lcBrowse)
Q_DECLARE_LOGGING_CATEGORY(lcCleanup)
Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcMediaServer)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
Q_DECLARE_LOGGING_CATEGORY(lcPlaylists)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcTagEdit)

// What a failure says: the message of the exception (the one being handled by default).
QString reasonOf(std::exception_ptr failure = std::current_exception());

// Logs "<doing>: <reason>" for the exception being handled, as a warning, or at debug level
// where `quiet`; the line carries the caller's file and line.
void logFailure(const QLoggingCategory& category, std::string_view doing,
                SourceLocation where = SourceLocation::current());
void logQuietFailure(const QLoggingCategory& category, std::string_view doing,
                     SourceLocation where = SourceLocation::current());

// Try, log, continue: runs `step`; when it throws, logs what was being done and why it
// failed, and the caller goes on. Answers the step's result (or whether it succeeded, for a
// step without one), so background work can skip what depended on the failed step.
template <typename Step>
auto attempt(const QLoggingCategory& category, std::string_view doing, Step&& step,
             SourceLocation where = SourceLocation::current())
{
    using Result = std::invoke_result_t<Step&>;
    if constexpr (std::is_void_v<Result>) {
        try {
            step();
            return true;
        } catch (...) {
            logFailure(category, doing, where);
            return false;
        }
    } else {
        try {
            return std::optional<Result>(step());
        } catch (...) {
            logFailure(category, doing, where);
            return std::optional<Result>();
        }
    }
}

}
