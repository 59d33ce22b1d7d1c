/*
 * Checks how a help page turns its topic's blocks into widgets. Marked-up strings go through
 * HelpPageView::attributed or a whole page, and shown reads the resulting HTML back as the text,
 * bold runs and code runs a reader would see. Widgets are found by object name, such as paragraph,
 * stepNumber or seeAlso, so renaming one in the view breaks these tests. Some pages are made up to
 * reach a special case, and others come from the real topics.
 */
#include "help/ui/HelpPageView.h"

#include "help/HelpState.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace folvia;
using Block = HelpTopic::Block;

namespace {

// What a rich-text label shows: its plain text, and its spans drawn bold and as code.
struct Shown {
    QString text;
    QStringList bold;
    QStringList code;
};

// Loads the HTML into a QTextDocument and walks its blocks and fragments, so tests compare visible
// text and not markup. A fragment is a run of one character format, so "**Fix** the files" yields
// a single bold entry, Fix.
Shown shown(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    Shown result{document.toPlainText(), {}, {}};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.fontWeight() >= QFont::DemiBold)
                result.bold << it.fragment().text();
            // Code can be marked by a fixed pitch or by the font family alone, so either one
            // counts. This is judged apart from bold, and a fragment may land in both lists.
            if (format.fontFixedPitch() || format.font().fixedPitch() || format.fontFamilies().toStringList().contains("monospace")
                || format.fontFamilies().toStringList().contains("Courier New,courier"))
                result.code << it.fragment().text();
        }
    }
    return result;
}

QStringList texts(const QList<QLabel*>& labels)
{
    QStringList result;
    for (const QLabel* label : labels)
        result << label->text();
    return result;
}

}

TEST(HelpPageViewTest, BoldAndCodeComeFromTheirMarks)
{
    // parsed tells whether the source was read for marks. When it is false, the text must come
    // back exactly as written, with no bold or code.
    struct Case {
        const char* source;
        bool parsed;
        const char* text;  // what the reader sees
        QStringList bold;
        QStringList code;
    };
    const Case cases[] = {
        {"**Fix** the files", true, "Fix the files", {"Fix"}, {}},
        {"Choose **File ▸ Add Folder…** (Ctrl+O).", true, "Choose File ▸ Add Folder… (Ctrl+O).", {"File ▸ Add Folder…"}, {}},
        {"Enter `//192.168.1.20/Folvia` there", true, "Enter //192.168.1.20/Folvia there", {}, {"//192.168.1.20/Folvia"}},
        {"plain words", true, "plain words", {}, {}},
        // Runs of spaces and line breaks stay as written.
        {"two  spaces", true, "two  spaces", {}, {}},
        {"line one\nline **two**", true, "line one\nline two", {"two"}, {}},
        // An unclosed mark is no mark: the asterisks show.
        {"**unclosed words", true, "**unclosed words", {}, {}},
        // Text Markdown would read as a list, a heading or a quote is shown as written.
        {"- **Tab** keeps it", false, "- **Tab** keeps it", {}, {}},
        {"1. **First** step", false, "1. **First** step", {}, {}},
        {"# **Big** words", false, "# **Big** words", {}, {}},
        {"> **quoted**", false, "> **quoted**", {}, {}},
        {"fine\n- **listed**", false, "fine\n- **listed**", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const auto paragraph = HelpPageView::attributed(QString::fromUtf8(c.source));
        EXPECT_EQ(paragraph.parsed, c.parsed);
        // The HTML is read back even when parsed is false, so unparsed text must survive as HTML
        // too: the > that starts "> **quoted**" has to appear as itself.
        const Shown seen = shown(paragraph.html);
        EXPECT_EQ(seen.text, QString::fromUtf8(c.text));
        EXPECT_EQ(seen.bold, c.bold);
        EXPECT_EQ(seen.code, c.code);
    }
}

TEST(HelpPageViewTest, TenStepsAreNumberedOneToTenInTheirCircles)
{
    QStringList items;
    for (int i = 1; i <= 10; ++i)
        items << QString("Step %1").arg(i);
    HelpState help;
    HelpPageView page(HelpTopic{"ten", "Ten Steps", "list.number", {Block::steps(items)}}, &help);
    // Showing the page at a set size makes its layouts run, which the label sizes below depend on.
    page.resize(700, 600);
    page.show();

    const auto numbers = page.findChildren<QLabel*>("stepNumber");
    QStringList expected;
    for (int i = 1; i <= 10; ++i)
        expected << QString::number(i);
    // Compared as a list, so the labels must also stand in step order among the page's children.
    EXPECT_EQ(texts(numbers), expected);
    for (QLabel* number : numbers) {
        EXPECT_EQ(number->size(), QSize(20, 20));
        EXPECT_EQ(number->alignment(), Qt::AlignCenter);
        // The circle is 20 pixels wide, and 10, the one number with two digits, is the tightest
        // fit.
        EXPECT_LE(number->fontMetrics().horizontalAdvance(number->text()), 20) << number->text().toStdString();
    }
    const auto paragraphs = page.findChildren<QLabel*>("paragraph");
    ASSERT_EQ(paragraphs.size(), 10);
    EXPECT_EQ(shown(paragraphs.back()->text()).text, "Step 10");
}

TEST(HelpPageViewTest, DrawsEveryKindOfBlock)
{
    HelpState help;
    // Holds each kind of block but steps, which the test above covers. noSuchTopic stands between
    // two real ids, so leaving it out must not cost the link that follows it.
    const HelpTopic topic{"made",
                          "A Made Page",
                          "photo",
                          {Block::text("A **bold** start."), Block::heading("A **Heading**"), Block::bullets({"one", "two"}),
                           Block::note("A tip."), Block::caution("A warning."), Block::see({"sonos", "noSuchTopic", "dlna"})}};
    HelpPageView page(topic, &help);
    EXPECT_EQ(page.topicId(), "made");

    // Asserted first because the next line dereferences the label.
    ASSERT_NE(page.findChild<QLabel*>("title"), nullptr);
    EXPECT_EQ(page.findChild<QLabel*>("title")->text(), "A Made Page");
    // Headings are plain text: their marks are not read.
    const auto headings = page.findChildren<QLabel*>("heading");
    ASSERT_EQ(headings.size(), 1);
    EXPECT_EQ(headings[0]->text(), "A **Heading**");
    EXPECT_EQ(headings[0]->textFormat(), Qt::PlainText);

    QStringList paragraphs;
    for (QLabel* label : page.findChildren<QLabel*>("paragraph"))
        paragraphs << shown(label->text()).text;
    // Bullet items and both callouts use paragraph labels just as plain text does. The title and
    // the heading have names of their own and so are absent here.
    EXPECT_EQ(paragraphs, (QStringList{"A bold start.", "one", "two", "A tip.", "A warning."}));

    QStringList symbols;
    for (QLabel* label : page.findChildren<QLabel*>("calloutSymbol"))
        symbols << label->property("symbol").toString();
    // One symbol per callout in block order: the note's, then the caution's.
    EXPECT_EQ(symbols, (QStringList{"lightbulb", "exclamationmark.triangle.fill"}));

    // One link per id that names a topic, titled with it; a click shows that topic.
    const auto links = page.findChildren<QToolButton*>("seeAlso");
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->text(), "Play Your Music on Sonos");
    EXPECT_EQ(links[1]->text(), "Play Your Music on DLNA and UPnP Players");
    // The link writes to the HelpState given to the page's constructor, so the local help sees the
    // change.
    links[1]->click();
    EXPECT_EQ(help.topic(), "dlna");
}

TEST(HelpPageViewTest, EveryTopicsPageShowsItsWordsWithoutMarks)
{
    HelpState help;
    for (const HelpTopic& topic : HelpTopic::all()) {
        // The labels are filled when the page is built, so they can be read without showing it.
        HelpPageView page(topic, &help);
        for (QLabel* label : page.findChildren<QLabel*>("paragraph")) {
            const Shown seen = shown(label->text());
            EXPECT_FALSE(seen.text.contains('*')) << topic.id.toStdString() << ": " << seen.text.toStdString();
            EXPECT_FALSE(seen.text.contains('`')) << topic.id.toStdString() << ": " << seen.text.toStdString();
        }
    }
}

TEST(HelpPageViewTest, EachParagraphTakesTheHeightItsTextNeeds)
{
    HelpState help;
    const auto topic = HelpTopic::named("reset");
    ASSERT_TRUE(topic);
    HelpPageView page(*topic, &help);
    // Text height depends on the width the layout hands out, so the page is sized and shown before
    // its labels are measured.
    page.resize(650, 600);
    page.show();
    QList<QLabel*> labels = page.findChildren<QLabel*>("paragraph");
    // The title is held to the same height rule as the paragraphs.
    labels << page.findChild<QLabel*>("title");
    for (QLabel* label : labels) {
        // A label given the height of the narrow width it proposes for itself shows gaps.
        EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}
