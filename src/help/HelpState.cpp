/*
 * Stores the chosen topic id before signalling it; show() requests the window even when the id is
 * unchanged.
 */
#include "help/HelpState.h"

namespace folvia {

HelpState::HelpState(QObject* parent) : QObject(parent) {}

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
