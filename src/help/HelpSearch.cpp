/*
 * Narrows the help groups to the topics that match a search, building new groups and leaving the
 * given ones untouched. The one-argument form runs the same filter over HelpTopic::groups().
 */
#include "help/HelpSearch.h"

#include <algorithm>

namespace folvia {

QList<HelpTopic::Group> shownHelpGroups(const QString& search) { return shownHelpGroups(HelpTopic::groups(), search); }

QList<HelpTopic::Group> shownHelpGroups(const QList<HelpTopic::Group>& groups, const QString& search)
{
    // Only the space character separates words: a tab or a line break is part of a word.
    const QStringList words = search.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Empty parts are skipped, so a search of spaces alone also ends here and returns the groups
    // unfiltered.
    if (words.isEmpty())
        return groups;
    QList<HelpTopic::Group> shown;
    for (const HelpTopic::Group& group : groups) {
        HelpTopic::Group kept{group.title, {}};
        for (const HelpTopic& topic : group.topics) {
            const QString text = topic.searchText().toLower();
            if (std::all_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); }))
                kept.topics.append(topic);
        }
        if (!kept.topics.isEmpty())
            shown.append(std::move(kept));
    }
    return shown;
}

}
