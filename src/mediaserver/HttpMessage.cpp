/*
 * Supplies the pieces an HTTP answer is put together from: header lookups, ready-made responses,
 * the body's length, and the status and date text of its head. Nothing here keeps state between
 * calls, so separate threads may use it on separate messages.
 */
#include "mediaserver/HttpMessage.h"

#include <array>
#include <ctime>

namespace folvia {

std::optional<QString> HttpRequest::header(const QString& name) const
{
    // Only the name asked for is lowered; the lookup relies on the stored keys being lower-case
    // already.
    const auto found = headers.find(name.toLower());
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

std::uint64_t HttpResponse::length() const
{
    // A file range takes precedence: its length counts even when data is filled too.
    return file ? file->length : std::uint64_t(data.size());
}

bool HttpResponse::hasHeader(const QString& name) const
{
    // Response headers keep the spelling they were added with, so each is compared without regard
    // to case.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

HttpResponse HttpResponse::xml(const QString& text, int status)
{
    return xml(text.toUtf8(), status);
}

HttpResponse HttpResponse::xml(QByteArray utf8, int status)
{
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("text/xml; charset=\"utf-8\""));
    response.data = std::move(utf8);
    return response;
}

HttpResponse HttpResponse::empty(int status)
{
    HttpResponse response;
    response.status = status;
    return response;
}

QString HttpResponse::reason(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 206:
        return QStringLiteral("Partial Content");
    case 400:
        return QStringLiteral("Bad Request");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 411:
        return QStringLiteral("Length Required");
    case 412:
        return QStringLiteral("Precondition Failed");
    case 413:
        return QStringLiteral("Content Too Large");
    case 431:
        return QStringLiteral("Request Header Fields Too Large");
    case 416:
        return QStringLiteral("Range Not Satisfiable");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 503:
        return QStringLiteral("Service Unavailable");
    default:
        // A status without an entry still gets a phrase, so the status line keeps its three parts.
        return QStringLiteral("Status");
    }
}

QString httpDate(std::int64_t secondsSinceEpoch)
{
    // Fixed English names, since strftime's would follow the locale. The order matches tm_wday,
    // where Sunday is 0, and tm_mon, where January is 0.
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t when = std::time_t(secondsSinceEpoch);
    std::tm parts{};
    // Fills the caller's own struct, where gmtime would share one between threads. For 0 seconds
    // it gives weekday 4, month 0 and year 70, printed as "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&when, &parts);
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d GMT", days[std::size_t(parts.tm_wday)], parts.tm_mday,
                             months[std::size_t(parts.tm_mon)], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                             parts.tm_sec);
}

}
