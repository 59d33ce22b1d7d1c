#pragma once

#include "mediaserver/HttpMessage.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// SOAP 1.1 control messages: a call's action and arguments, and the two answers.
namespace folvia::Soap {

struct Call {
    QString action;
    std::map<QString, QString> arguments;
};

using Values = std::vector<std::pair<QString, QString>>;

// The call a control request makes: the action from the SOAPACTION header (after its "#"), else
// from the element inside the body's Body; none without either. A body that is not well-formed
// gives what was read before the fault.
std::optional<Call> read(const HttpRequest& request);
HttpResponse response(const QString& serviceType, const QString& action, const Values& values);
HttpResponse fault(int code, const QString& description);

}
