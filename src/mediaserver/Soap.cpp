/*
 * Reads a player's SOAP control request and writes the answer, either a result or a fault. Reading
 * takes one pass over the body's XML and tells the action and its arguments apart by their depth
 * below Body, with the SOAPACTION header taking precedence for the action's name. Both kinds of
 * answer are wrapped in the same envelope strings. A result is built as UTF-8 bytes because it can
 * be very large, while the short fault is put together as a QString.
 */
#include "mediaserver/Soap.h"

#include "mediaserver/XML.h"

#include <QXmlStreamReader>

namespace folvia::Soap {

namespace {

const QString envelopeStart = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>");
const QString envelopeEnd = QStringLiteral("</s:Body></s:Envelope>");

// Drops the prefix by keeping the last non-empty piece between colons: "s:Body" gives "Body". A
// name with no such piece, such as ":", comes back unchanged.
QString localName(QStringView qualified)
{
    const auto pieces = qualified.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? qualified.toString() : pieces.back().toString();
}

}

std::optional<Call> read(const HttpRequest& request)
{
    // The header's value usually stands in quotes, which are stripped here along with spaces, so
    // that the action's name does not end in a quote.
    QString header = request.header(QStringLiteral("soapaction")).value_or(QString());
    while (!header.isEmpty() && (header.front() == QLatin1Char('"') || header.front() == QLatin1Char(' ')))
        header.remove(0, 1);
    while (!header.isEmpty() && (header.back() == QLatin1Char('"') || header.back() == QLatin1Char(' ')))
        header.chop(1);

    std::optional<QString> action;
    Call call;
    QXmlStreamReader reader(request.body);
    // Prefixes stay in the qualified names and are cut by localName, so a prefix the sender never
    // declared does not stop the reading.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    std::optional<int> bodyDepth;
    std::optional<QString> current;
    QString text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = localName(reader.qualifiedName());
            // In the usual message Envelope is at depth 1, Body at 2, the action at 3 and its
            // arguments at 4. The depths are counted from Body, wherever it is found.
            if (!bodyDepth) {
                if (name == QLatin1String("Body"))
                    bodyDepth = depth;
            } else if (depth == *bodyDepth + 1) {
                action = name;
            } else if (depth == *bodyDepth + 2) {
                current = name;
                text.clear();
            }
        } else if (token == QXmlStreamReader::Characters && !reader.isCDATA()) {
            // The reader may deliver one text in several pieces, so they are appended. Text of
            // elements nested inside an argument is added to that argument too.
            if (current)
                text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            // Checked before depth goes down, while it is still the depth of the element that
            // closes. An empty argument is stored as an empty text, and a repeated name keeps its
            // last value.
            if (bodyDepth && depth == *bodyDepth + 2 && current) {
                call.arguments[*current] = text;
                current.reset();
            }
            --depth;
        }
    }
    // "urn:schemas-upnp-org:service:ContentDirectory:1#Browse" gives "Browse". A header without
    // "#" is passed over in favour of the element's name.
    if (const qsizetype hash = header.lastIndexOf(QLatin1Char('#')); hash >= 0)
        call.action = header.mid(hash + 1);
    else if (action)
        call.action = *action;
    else
        return std::nullopt;
    return call;
}

HttpResponse response(const QString& serviceType, const QString& action, const Values& values)
{
    // Written as UTF-8 straight into the body: a Browse answer carries a whole DIDL-Lite document,
    // escaped here once more, and megabytes of it should be written once, not converted and copied.
    const QByteArray actionName = action.toUtf8();
    // An estimate that spares reallocations, not a limit: a UTF-8 value of 1000 bytes reserves
    // 1500, which leaves room for escapes.
    size_t size = 256;
    for (const Value& value : values)
        size += value.isUtf8 ? value.utf8.size() + value.utf8.size() / 2 : size_t(value.text.size()) * 2;
    QByteArray text;
    text.reserve(qsizetype(size));
    text += envelopeStart.toUtf8();
    text += "<u:" + actionName + "Response xmlns:u=\"";
    std::string escaped;
    XML::escapeInto(escaped, serviceType);
    text.append(escaped.data(), qsizetype(escaped.size()));
    text += "\">";
    for (const Value& value : values) {
        const QByteArray element = value.name.toUtf8();
        text += '<' + element + '>';
        if (value.isUtf8) {
            XML::escapeInto(text, value.utf8);
        } else {
            // escapeInto appends, so the shared buffer is emptied before each value but keeps its
            // capacity.
            escaped.clear();
            XML::escapeInto(escaped, value.text);
            text.append(escaped.data(), qsizetype(escaped.size()));
        }
        text += "</" + element + '>';
    }
    text += "</u:" + actionName + "Response>";
    text += envelopeEnd.toUtf8();
    HttpResponse answer = HttpResponse::xml(std::move(text), 200);
    answer.headers.emplace_back(QStringLiteral("EXT"), QString());
    return answer;
}

// A fault goes out with HTTP status 500, as SOAP 1.1 asks. The UPnP code, for example 708, is
// carried in the detail element, and only the description needs escaping.
HttpResponse fault(int code, const QString& description)
{
    const QString content =
        QStringLiteral("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                       "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>")
        + QString::number(code) + QStringLiteral("</errorCode><errorDescription>") + XML::escape(description) + QStringLiteral("</errorDescription></UPnPError></detail></s:Fault>");
    return HttpResponse::xml(envelopeStart + content + envelopeEnd, 500);
}

}
