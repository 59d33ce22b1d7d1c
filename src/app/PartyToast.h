#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>

namespace folvia {

// The party notice shown over the main window: the verb, the title in bold, then the text.
// Every notice gets a new id, so a new notice never equals the one it replaces.
struct PartyToast {
    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<QString> title;
    std::optional<QString> verb;
    std::optional<std::set<int64_t>> undo;

    bool operator==(const PartyToast&) const = default;
};

}
