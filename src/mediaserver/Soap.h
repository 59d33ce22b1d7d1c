#pragma once

#include "mediaserver/HttpMessage.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// SOAP 1.1 control messages: a call's action and arguments, and the two answers.
namespace folvia::Soap {

struct Call {
    QString action;
    std::map<QString, QString> arguments;
};

// One argument of an answer: its name and its text, given as UTF-16 or, for a text made as UTF-8
// (a DIDL-Lite document of thousands of entries), as UTF-8 so it is escaped without a conversion.
struct Value {
    Value(QString name, QString text) : name(std::move(name)), text(std::move(text)) {}
    Value(QString name, std::string utf8) : name(std::move(name)), utf8(std::move(utf8)), isUtf8(true) {}
    QString name;
    QString text;
    std::string utf8;
    bool isUtf8 = false;
};
using Values = std::vector<Value>;

// The call a control request makes: the action from the SOAPACTION header (after its "#"), else
// from the element inside the body's Body; none without either. A body that is not well-formed
// gives what was read before the fault.
std::optional<Call> read(const HttpRequest& request);
HttpResponse response(const QString& serviceType, const QString& action, const Values& values);
HttpResponse fault(int code, const QString& description);

}
