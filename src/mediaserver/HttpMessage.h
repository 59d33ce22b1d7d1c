#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace folvia {

// One request a connection has read: names of headers lower-cased, values trimmed; a repeated
// name keeps its last value.
struct HttpRequest {
    QString method;
    QString path;
    std::map<QString, QString> query;
    QString version;
    std::map<QString, QString> headers;
    QByteArray body;
    QString remote;
    QString host;
    // The address the connection arrived on, as `remote` is written ("" when unknown).
    QString local;

    std::optional<QString> header(const QString& name) const;
};

// What a handler answers: a body from memory, or a byte range of a file read while sending.
struct HttpResponse {
    struct FileRange {
        QString path;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    int status = 200;
    std::vector<std::pair<QString, QString>> headers;
    QByteArray data;
    std::optional<FileRange> file;

    std::uint64_t length() const;
    bool hasHeader(const QString& name) const;

    static HttpResponse xml(const QString& text, int status = 200);
    static HttpResponse xml(QByteArray utf8, int status = 200);
    static HttpResponse empty(int status);
    static QString reason(int status);
};

// The RFC 1123 date in GMT ("Tue, 15 Dec 2026 06:37:47 GMT"), whatever the locale.
QString httpDate(std::int64_t secondsSinceEpoch);

}
