/*
 * Builds the help tables on first use and keeps them for later calls. all() flattens groups() into
 * one list in group order, and named() scans that list for an id.
 */
#include "help/HelpTopic.h"

namespace folvia {

namespace HelpContent {
// The tables themselves (HelpContent.cpp).
QList<HelpTopic::Group> groups();
}

bool HelpTopic::Block::isString() const
{
    switch (kind) {
    case Kind::text:
    case Kind::heading:
    case Kind::note:
    case Kind::caution: return true;
    case Kind::steps:
    case Kind::bullets:
    case Kind::see: return false;
    }
    return false;
}

QString HelpTopic::searchText() const
{
    QStringList words{title};
    for (const Block& block : blocks) {
        // The items of a see block are left out, so they can't make this topic match a search.
        if (block.kind != Block::Kind::see)
            words += block.items;
    }
    // Bold markers go after the join, so "**Save** as" becomes "Save as" and a phrase is not
    // broken by them.
    return words.join(QLatin1Char(' ')).remove(QStringLiteral("**"));
}

const QList<HelpTopic::Group>& HelpTopic::groups()
{
    static const QList<Group> made = HelpContent::groups();
    return made;
}

const QList<HelpTopic>& HelpTopic::all()
{
    static const QList<HelpTopic> made = [] {
        QList<HelpTopic> topics;
        for (const Group& group : groups())
            topics += group.topics;
        return topics;
    }();
    return made;
}

std::optional<HelpTopic> HelpTopic::named(const QString& id)
{
    // If two topics shared an id, the first in group order would be returned.
    for (const HelpTopic& topic : all()) {
        if (topic.id == id)
            return topic;
    }
    return std::nullopt;
}

const QUrl& HelpTopic::supportSite()
{
    static const QUrl site(QStringLiteral("https://folvia.app/support"));
    return site;
}

size_t qHash(const HelpTopic::Block& block, size_t seed)
{
    seed = qHashMulti(seed, int(block.kind));
    if (block.isString())
        return qHashMulti(seed, block.string());
    return qHashRange(block.items.begin(), block.items.end(), qHashMulti(seed, block.items.size()));
}

// Only the id is hashed, so topics with the same id collide even when their blocks differ.
size_t qHash(const HelpTopic& topic, size_t seed) { return qHash(topic.id, seed); }

}
