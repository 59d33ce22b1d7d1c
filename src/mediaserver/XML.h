#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

// The escaping of every XML text the media server writes: descriptions, SOAP answers, event
// messages and DIDL-Lite documents. Documents are written as text, without an XML library, so
// every value passes through here, and a peer never gets a document it cannot parse.
namespace folvia::XML {

// "&", "<", ">", '"' and "'" as entities; bytes that are not well-formed UTF-8 as U+FFFD; the
// control characters below U+0020 other than tab, line feed and carriage return, and U+FFFE and
// U+FFFF, dropped (XML 1.0 cannot carry them).
std::string escape(std::string_view text);
// The same, appended to `out`.
void escapeInto(std::string& out, std::string_view text);
void escapeInto(QByteArray& out, std::string_view text);
// The same for UTF-16 text; a lone surrogate comes out as U+FFFD.
QString escape(QStringView text);
// The same, appended to `out` as UTF-8.
void escapeInto(std::string& out, QStringView text);
// "<name attributes>escaped value</name>" appended to `out`, nothing when the value is empty.
void appendElement(std::string& out, std::string_view name, std::string_view value, std::string_view attributes = {});
// "<name attributes>escaped value</name>", or "" when the value is absent or empty.
// `attributes` is empty or begins with a space.
std::string element(std::string_view name, const std::optional<std::string>& value, std::string_view attributes = {});

}
