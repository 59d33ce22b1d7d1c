#pragma once

#include "help/HelpTopic.h"

#include <QList>
#include <QString>

namespace folvia {

// The groups the help window's list shows for a search text. The text is lowercased and split
// at spaces; without words every group is shown. Otherwise a topic stays when its lowercased
// search text contains every word, anywhere and in any order (also inside other words); a group
// left without topics is dropped, the others keep their title and order.
QList<HelpTopic::Group> shownHelpGroups(const QString& search);
QList<HelpTopic::Group> shownHelpGroups(const QList<HelpTopic::Group>& groups, const QString& search);

}
