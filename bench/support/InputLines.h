#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace folvia::bench {

// The commands a driver reads from its standard input, one a line, on the event loop: `line` is
// called with each; when it answers false, or the input ends, `ended` is called once and no
// more lines are read. The notifier answered lives as long as the commands are wanted.
inline std::unique_ptr<QSocketNotifier> onInputLines(std::function<bool(const std::string&)> line,
                                                     std::function<void()> ended)
{
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QSocketNotifier* notifier = input.get();
    QObject::connect(notifier, &QSocketNotifier::activated,
                     [notifier, line = std::move(line), ended = std::move(ended), pending = std::string()]() mutable {
                         char buffer[256];
                         const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                         bool quit = got <= 0;
                         if (got > 0)
                             pending.append(buffer, size_t(got));
                         for (size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
                             const std::string text = pending.substr(0, end);
                             pending.erase(0, end + 1);
                             quit = !line(text);
                         }
                         if (quit) {
                             notifier->setEnabled(false);
                             ended();
                         }
                     });
    return input;
}

}
