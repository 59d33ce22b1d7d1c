#pragma once

#include "help/HelpTopic.h"

#include <QScrollArea>
#include <QString>

namespace folvia {

class HelpState;

// The page of one help topic: its title, then every block in order, on the text background,
// in a column at most 640 pixels wide at the leading edge. Its "See Also" links set the shown
// topic. A new topic gets a new page, so a page never changes what it shows.
class HelpPageView : public QScrollArea {
    Q_OBJECT
public:
    HelpPageView(const HelpTopic& topic, HelpState* help, QWidget* parent = nullptr);

    const QString& topicId() const { return topicId_; }

    // A block string as rich text for a label: "**" spans in bold and backquoted spans as code,
    // read as inline Markdown, with line breaks and runs of spaces kept. A string that Markdown
    // would read as anything but inline text (a list, a heading, a quote, a rule …) is shown
    // as written, marks and all.
    struct Paragraph {
        QString html;
        bool parsed = false;  // false: the string as written, no bold, no code
    };
    static Paragraph attributed(const QString& text);

private:
    QString topicId_;
};

}
