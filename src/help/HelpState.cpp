#include "help/HelpState.h"

namespace folvia {

HelpState::HelpState(QObject* parent) : QObject(parent) {}

HelpState& HelpState::shared()
{
    static HelpState* const made = new HelpState;
    return *made;
}

void HelpState::setTopic(const QString& id)
{
    if (id == topic_)
        return;
    topic_ = id;
    emit topicChanged(topic_);
}

void HelpState::show(const QString& id)
{
    setTopic(id);
    emit windowRequested();
}

}
