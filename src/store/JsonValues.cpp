/*
 * Checked reads of JSON members and values, with no conversion between types: the text "5" is not
 * accepted as a number. Callers fetch a member with required or optional, then pass the value to a
 * reader that throws Malformed on a mismatch.
 */
#include "store/JsonValues.h"

#include <cmath>

namespace folvia::json {

QJsonValue required(const QJsonObject& o, const char* key)
{
    auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd() || it->isNull())
        throw Malformed{};
    return *it;
}

std::optional<QJsonValue> optional(const QJsonObject& o, const char* key)
{
    auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

std::string readText(const QJsonValue& v)
{
    if (!v.isString())
        throw Malformed{};
    return v.toString().toUtf8().toStdString();
}

int64_t readInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        throw Malformed{};
    const double d = v.toDouble();
    // 2^63 is the first whole number past what int64_t holds; a cast of it is undefined.
    if (d != std::floor(d) || !(d >= -0x1p63 && d < 0x1p63))
        throw Malformed{};
    // Read the value again as an integer, because a double rounds above 2^53: 9007199254740993
    // would come back as 9007199254740992. The cast is only the fallback.
    return v.toInteger(int64_t(d));
}

double readReal(const QJsonValue& v)
{
    if (!v.isDouble())
        throw Malformed{};
    return v.toDouble();
}

bool readBool(const QJsonValue& v)
{
    if (!v.isBool())
        throw Malformed{};
    return v.toBool();
}

QJsonObject readObject(const QJsonValue& v)
{
    if (!v.isObject())
        throw Malformed{};
    return v.toObject();
}

QJsonArray readArray(const QJsonValue& v)
{
    if (!v.isArray())
        throw Malformed{};
    return v.toArray();
}

}
