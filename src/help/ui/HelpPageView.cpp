/*
 * Builds one help page as a tree of widgets, all in the constructor: the title, then one widget
 * for each block, stacked in a scrolling column. blockView chooses the widget by kind, and body
 * text, list items and callouts all end in paragraph, which gets its rich text from
 * HelpPageView::attributed. That function reads a string line by line through inlineHtml and gives
 * up on the whole string when one line isn't inline text. Links don't touch the page: they set the
 * topic on the HelpState passed in.
 */
#include "help/ui/HelpPageView.h"

#include "help/HelpState.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

using Kind = HelpTopic::Block::Kind;

constexpr int columnWidth = 640;
constexpr int sideMargin = 36;
constexpr int endMargin = 28;
constexpr int gutter = 20;  // the width the numbers, bullets and callout symbols take

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

// One line of a block string, read as inline Markdown: its HTML, or nothing when Markdown
// reads the line as more than one paragraph of inline text.
std::optional<QString> inlineHtml(const QString& line)
{
    QTextDocument document;
    // MarkdownNoHTML is the only flag, so a tag such as "<b>" in a line stays visible text.
    document.setMarkdown(line, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownNoHTML));
    // An empty document still has one block, so an empty line passes this test and the later ones
    // and gives empty HTML, which attributed turns into a blank line.
    if (document.blockCount() != 1 || !document.rootFrame()->childFrames().isEmpty())
        return std::nullopt;
    const QTextBlock block = document.firstBlock();
    const QTextBlockFormat format = block.blockFormat();
    // A list item or a heading is a single block too, so the count alone would let "- item" or "#
    // Title" through and its mark would be lost.
    if (block.textList() || format.headingLevel() != 0 || format.hasProperty(QTextFormat::BlockQuoteLevel)
        || format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage)
        || format.nonBreakableLines() || format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
        return std::nullopt;
    // Markdown can swallow a line whole: "[a]: b" is a link definition and leaves no text.
    // Refusing it here keeps the words on the page.
    if (block.text().isEmpty() && !line.trimmed().isEmpty())
        return std::nullopt;
    QString html;
    // Each fragment is a run of one character format. Its text is escaped before the tags go round
    // it, so "a < **b**" becomes "a &lt; <b>b</b>". Code is the innermost tag and bold the
    // outermost.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat chars = fragment.charFormat();
        QString piece = fragment.text().toHtmlEscaped();
        if (chars.fontFixedPitch() || chars.font().fixedPitch())
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (chars.fontItalic())
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (chars.fontWeight() >= QFont::DemiBold)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        html += piece;
    }
    return html;
}

// A wrapped label takes the height its text needs at the width it is given, not the height of
// the narrow width a label proposes for itself.
void wrapToWidth(QLabel* label)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask a widget for its height at a given width only when its policy has this flag, and
    // a newly made policy starts without it. Without the flag, text that wraps to more lines could
    // be cut off.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

// `body` is inserted as it stands, so it must already be HTML with its text escaped; both calls in
// attributed pass it that way.
QString paragraphHtml(const QString& body)
{
    // Three pixels between lines, and spaces kept as written.
    return QStringLiteral("<p style=\"margin:0; line-height:3px; -qt-line-height-type:line-distance; white-space:pre-wrap;\">")
           + body + QStringLiteral("</p>");
}

QLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("paragraph"));
    label->setFont(Look::font(label->font(), 14));
    label->setTextFormat(Qt::RichText);
    // The `parsed` flag isn't needed here: both outcomes are HTML, and the fallback simply shows
    // its marks.
    label->setText(HelpPageView::attributed(text).html);
    label->setWordWrap(true);
    // Top alignment keeps the first line level with the number, bullet or symbol beside it when
    // the label is taller than its text.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    wrapToWidth(label);
    return label;
}

// A step's number, white and bold on a disc of the accent colour.
class StepNumber : public QLabel {
public:
    StepNumber(int number, QWidget* parent) : QLabel(QString::number(number), parent)
    {
        setObjectName(QStringLiteral("stepNumber"));
        // A square, so that the ellipse drawn in its rectangle is a circle.
        setFixedSize(gutter, gutter);
        setAlignment(Qt::AlignCenter);
        setFont(Look::font(font(), 11, QFont::Bold));
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent starts its own, since a
            // widget can have only one active painter at a time. The disc comes first so that the
            // number is drawn over it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent(palette()));
            painter.drawEllipse(rect());
        }
        QLabel::paintEvent(event);
    }
};

// A note or a caution: a symbol and the text on a tinted rounded box.
class Callout : public QFrame {
public:
    Callout(const QString& symbol, const QColor& color, const QString& text, QWidget* parent) : QFrame(parent), color_(color)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("calloutSymbol"));
        image->setProperty("symbol", symbol);
        // The symbol is drawn in its colour once, here; color_ is kept only for the box, which is
        // filled at every paint.
        image->setPixmap(Symbols::pixmap(symbol, 16, color));
        image->setFixedWidth(gutter);
        image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(image, 0, Qt::AlignTop);
        row->addWidget(paragraph(text, this), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = color_;
        // Only the local copy becomes 12% opaque, so color_ keeps its full strength for the next
        // paint.
        fill.setAlphaF(0.12);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(box, fill);
    }

private:
    QColor color_;
};

QWidget* listBlock(const HelpTopic::Block& block, QWidget* parent)
{
    auto* list = new QWidget(parent);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(block.kind == Kind::steps ? 9 : 7);
    // Counts within this block, so a second list of steps on the same page starts at 1 again. The
    // increment comes before use: three items get 1, 2 and 3.
    int number = 0;
    for (const QString& item : block.items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        if (block.kind == Kind::steps) {
            row->addWidget(new StepNumber(++number, list), 0, Qt::AlignTop);
        } else {
            auto* bullet = new QLabel(QStringLiteral("\u2022"), list);
            bullet->setFont(Look::font(bullet->font(), 14));
            bullet->setFixedWidth(gutter);
            bullet->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            Look::setSecondary(bullet);
            row->addWidget(bullet, 0, Qt::AlignTop);
        }
        // The stretch gives the text all the width left beside the fixed gutter, so wrapped lines
        // start under the text and not under the number or bullet.
        row->addWidget(paragraph(item, list), 1);
        rows->addLayout(row);
    }
    return list;
}

QWidget* seeAlso(const QStringList& ids, HelpState* help, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addSpacing(8);
    column->addWidget(Look::divider(box, Qt::Horizontal));
    column->addSpacing(8);
    column->addWidget(Look::label(QStringLiteral("See Also"), 12, QFont::DemiBold, true, box));
    const QColor link = box->palette().color(QPalette::Link);
    for (const QString& id : ids) {
        // A link to a topic that doesn't exist is left out.
        const auto topic = HelpTopic::named(id);
        if (!topic)
            continue;
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("seeAlso"));
        button->setProperty("topic", id);
        button->setText(topic->title);
        button->setIcon(Symbols::icon(topic->symbol, link));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, link);
        button->setPalette(p);
        // The id is captured by value because the list it comes from belongs to the topic, which
        // need not live as long as the page. With `help` as context, the connection ends when
        // either the button or the state is destroyed.
        QObject::connect(button, &QToolButton::clicked, help, [help, id] { help->setTopic(id); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    return box;
}

// `parent` must not be null, as a note reads its palette. `help` is used only by the links of a
// see block.
QWidget* blockView(const HelpTopic::Block& block, HelpState* help, QWidget* parent)
{
    // There is no default case, so a compiler that checks switches over enums can report a kind
    // added without a case. The null at the end is reached only by a value outside the enum.
    switch (block.kind) {
    case Kind::text: return paragraph(block.string(), parent);
    case Kind::heading: {
        auto* heading = Look::label(block.string(), 16, QFont::DemiBold, false, parent);
        heading->setObjectName(QStringLiteral("heading"));
        // The label's own margin adds to the column's spacing: 12 + 10 = 22 pixels above a
        // heading's text but 12 below, which ties it to the block it introduces.
        heading->setContentsMargins(0, 10, 0, 0);
        heading->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        wrapToWidth(heading);
        return heading;
    }
    case Kind::steps:
    case Kind::bullets: return listBlock(block, parent);
    case Kind::note:
    case Kind::caution: {
        const bool note = block.kind == Kind::note;
        auto* holder = new QWidget(parent);
        auto* margin = new QVBoxLayout(holder);
        // These margins need a holder: set on the Callout itself, they would lie inside the tinted
        // box.
        margin->setContentsMargins(0, 2, 0, 2);
        margin->addWidget(new Callout(note ? QStringLiteral("lightbulb") : QStringLiteral("exclamationmark.triangle.fill"),
                                      note ? accent(parent->palette()) : QColor(255, 149, 0), block.string(), holder));
        return holder;
    }
    case Kind::see: return seeAlso(block.items, help, parent);
    }
    return nullptr;
}

}

// One refused line decides for the whole string: in "Use **A**\n- b" the second line is a list, so
// both lines are shown as written and `parsed` is false. A bold span can't cross a line break, as
// each line is parsed alone.
HelpPageView::Paragraph HelpPageView::attributed(const QString& text)
{
    // Each line is read on its own, so line breaks stay where they are written.
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto html = inlineHtml(line);
        if (!html)
            return {paragraphHtml(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"))), false};
        lines << *html;
    }
    return {paragraphHtml(lines.join(QStringLiteral("<br/>"))), true};
}

HelpPageView::HelpPageView(const HelpTopic& topic, HelpState* help, QWidget* parent) : QScrollArea(parent), topicId_(topic.id)
{
    setObjectName(QStringLiteral("helpPage"));
    setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport up to its maximum, so text wraps again on
    // resizing and no horizontal scroll bar is needed.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Base);

    // The column is the scrolled widget itself, at most 640 pixels and its margins wide: the
    // scroll area keeps it at the leading edge, and its labels wrap at the width they are given.
    auto* column = new QWidget;
    // The layout takes its margins from inside the column, so they are added to the text width:
    // 640 + 2 × 36 = 712.
    column->setMaximumWidth(columnWidth + 2 * sideMargin);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(sideMargin, endMargin, sideMargin, endMargin);
    stack->setSpacing(12);
    auto* title = Look::label(topic.title, 26, QFont::Bold, false, column);
    title->setObjectName(QStringLiteral("title"));
    title->setContentsMargins(0, 0, 0, 4);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    wrapToWidth(title);
    stack->addWidget(title);
    for (const HelpTopic::Block& block : topic.blocks)
        stack->addWidget(blockView(block, help, column));
    // Takes the spare height when the page is shorter than the window, so the blocks stay together
    // at the top.
    stack->addStretch(1);
    // Comes last because QScrollArea wants the widget's layout in place before it is handed over.
    // The scroll area then owns the column.
    setWidget(column);
}

}
