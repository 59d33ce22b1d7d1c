#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <optional>
#include <string>

namespace folvia::json {

// Reading records written by another program: a required member that is missing (or null)
// or a value of the wrong type throws Malformed, which fails the whole record.
struct Malformed {};

QJsonValue required(const QJsonObject& o, const char* key);
// Absent when the member is missing or null.
std::optional<QJsonValue> optional(const QJsonObject& o, const char* key);
std::string readText(const QJsonValue& v);
// A whole number within 64 bits.
int64_t readInteger(const QJsonValue& v);
double readReal(const QJsonValue& v);
bool readBool(const QJsonValue& v);
QJsonObject readObject(const QJsonValue& v);
QJsonArray readArray(const QJsonValue& v);

}
