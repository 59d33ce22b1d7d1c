#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace folvia {

// One page of the built-in help. The topics are constant tables compiled into the program
// (HelpContent.cpp): nothing is read, written or downloaded, and nothing changes while the app
// runs. Block texts mark bold spans with "**" and code with backquotes; nothing else of
// Markdown is used.
struct HelpTopic {
    // One block of a page. The kinds are numbered in this order; the number feeds the hash.
    struct Block {
        enum class Kind {
            text = 0,     // a paragraph
            heading = 1,  // a section heading
            steps = 2,    // numbered steps
            bullets = 3,  // a bulleted list
            note = 4,     // a tip
            caution = 5,  // a warning
            see = 6,      // "See Also": topic ids
        };
        Kind kind = Kind::text;
        // The one string of a text, heading, note or caution; the items of steps and bullets;
        // the topic ids of see.
        QStringList items;

        static Block text(const QString& string) { return {Kind::text, {string}}; }
        static Block heading(const QString& string) { return {Kind::heading, {string}}; }
        static Block steps(const QStringList& list) { return {Kind::steps, list}; }
        static Block bullets(const QStringList& list) { return {Kind::bullets, list}; }
        static Block note(const QString& string) { return {Kind::note, {string}}; }
        static Block caution(const QString& string) { return {Kind::caution, {string}}; }
        static Block see(const QStringList& ids) { return {Kind::see, ids}; }

        // True for the kinds that carry one string rather than a list.
        bool isString() const;
        QString string() const { return items.value(0); }

        bool operator==(const Block& other) const = default;
    };

    struct Group {
        QString title;
        QList<HelpTopic> topics;
    };

    QString id;      // lower camel case, unique: how windows, links and the menu name a topic
    QString title;   // the page title, its row in the help window and its Help menu item
    QString symbol;  // the symbol shown beside the title (widgets/Symbols)
    QList<Block> blocks;

    // The topic's words as one text for the help window's search: the title and every block's
    // strings, items in order, joined by single spaces, without the bold marks. "See Also" ids
    // are not words of the page. Letter case stays as written.
    QString searchText() const;

    // Topics are the same topic when their ids are.
    bool operator==(const HelpTopic& other) const { return id == other.id; }

    // The five groups, in the order the window and the menu list them.
    static const QList<Group>& groups();
    // Every topic, group after group.
    static const QList<HelpTopic>& all();
    // The topic with exactly this id (letter case counts), or none.
    static std::optional<HelpTopic> named(const QString& id);
    // The maker's support web page.
    static const QUrl& supportSite();
};

size_t qHash(const HelpTopic::Block& block, size_t seed = 0);
size_t qHash(const HelpTopic& topic, size_t seed = 0);

}
