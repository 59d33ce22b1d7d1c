/*
 * Keeps the topic list and the page in step with one HelpState. Choosing a row, pressing Return or
 * following a link only sets the state's topic; its topicChanged signal then moves the highlight
 * and replaces the page. Typing in the search field rebuilds the list and leaves the page alone.
 * The list's signals are blocked while code changes its rows or selection, so such changes aren't
 * taken for a choice by the user.
 */
#include "help/ui/HelpView.h"

#include "help/HelpSearch.h"
#include "help/HelpState.h"
#include "help/ui/HelpPageView.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"
#include "widgets/UnavailableView.h"

#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace folvia {

namespace {

// Holds the topic id on a topic's row. Group titles never set it, so an empty string marks a row
// that isn't a topic.
constexpr int topicRole = Qt::UserRole;

}

HelpView::HelpView(HelpState* help, QWidget* parent) : QWidget(parent), help_(help)
{
    setObjectName(QStringLiteral("helpView"));
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setChildrenCollapsible(false);
    whole->addWidget(columns_);

    auto* sidebar = new QWidget(columns_);
    sidebar->setMinimumWidth(230);
    Look::tintSidePanel(sidebar);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(8, 8, 8, 0);
    side->setSpacing(6);
    search_ = new QLineEdit(sidebar);
    search_->setObjectName(QStringLiteral("helpSearch"));
    search_->setPlaceholderText(QStringLiteral("Search Help"));
    search_->setClearButtonEnabled(true);
    search_->addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    side->addWidget(search_);
    list_ = new QTreeWidget(sidebar);
    list_->setObjectName(QStringLiteral("helpTopics"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(16, 16));
    // Both the list and its viewport leave their background unfilled, so the side panel's tint
    // shows through.
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    side->addWidget(list_, 1);
    // A child of the viewport and in no layout, so placeNoResults has to set its geometry, here
    // through the event filter and after each refill.
    noResults_ = new UnavailableView(QStringLiteral("magnifyingglass"), QString(), list_->viewport());
    noResults_->hide();
    list_->viewport()->installEventFilter(this);

    auto* detail = new QWidget(columns_);
    detail->setBackgroundRole(QPalette::Base);
    detail->setAutoFillBackground(true);
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);

    columns_->addWidget(sidebar);
    columns_->addWidget(detail);
    // Extra width goes to the page while the sidebar keeps its own. The starting sizes, 270 + 670,
    // add up to the 940 pixels of HelpWindow's default width.
    columns_->setStretchFactor(0, 0);
    columns_->setStretchFactor(1, 1);
    columns_->setSizes({270, 670});

    connect(search_, &QLineEdit::textChanged, this, &HelpView::fillList);
    // Return opens the first topic found, as a search field's Return does elsewhere.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // The iterator meets each group title before its topics, and the empty id skips it. With
        // no results the loop ends without changing the topic.
        for (QTreeWidgetItemIterator it(list_); *it; ++it) {
            const QString id = (*it)->data(0, topicRole).toString();
            if (!id.isEmpty()) {
                help_->setTopic(id);
                return;
            }
        }
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Group titles can't be chosen, and a cleared selection keeps the topic shown.
        if (item && !item->data(0, topicRole).toString().isEmpty())
            help_->setTopic(item->data(0, topicRole).toString());
    });
    connect(help_, &HelpState::topicChanged, this, [this] {
        highlightTopic();
        showTopic();
    });
    // The state may already name a topic, and no signal announces it, so the first list and page
    // are made directly.
    fillList();
    showTopic();
}

void HelpView::fillList()
{
    // Clearing and refilling can move the current item. Unblocked, that could reach the slot that
    // sets the topic, and typing a search would turn the page.
    const QSignalBlocker quiet(list_);
    list_->clear();
    const QString search = search_->text();
    const auto groups = shownHelpGroups(search);
    for (const HelpTopic::Group& group : groups) {
        auto* header = new QTreeWidgetItem(list_, {group.title});
        // Enabled but not selectable: the title isn't greyed out and can't be selected.
        header->setFlags(Qt::ItemIsEnabled);
        header->setFont(0, Look::font(list_->font(), 11, QFont::DemiBold));
        header->setForeground(0, Look::secondary(list_->palette()));
        for (const HelpTopic& topic : group.topics) {
            auto* row = new QTreeWidgetItem(header, {topic.title});
            row->setData(0, topicRole, topic.id);
            row->setIcon(0, Symbols::icon(topic.symbol, list_->palette().color(QPalette::Highlight)));
        }
    }
    // New groups start collapsed, and since items aren't expandable by the user, their topics
    // would stay out of reach.
    list_->expandAll();
    noResults_->setNoResults(search);
    noResults_->setVisible(groups.isEmpty());
    placeNoResults();
    // The old rows are gone, and the highlight with them, so it is set again once the new rows
    // exist.
    highlightTopic();
}

void HelpView::highlightTopic()
{
    // When called from fillList this blocker is nested; it restores the state it found, so the
    // list stays quiet until the outer one ends.
    const QSignalBlocker quiet(list_);
    QTreeWidgetItem* shown = nullptr;
    for (QTreeWidgetItemIterator it(list_); *it && !shown; ++it) {
        if ((*it)->data(0, topicRole).toString() == help_->topic())
            shown = *it;
    }
    list_->clearSelection();
    // A null item leaves the list without a current row, which is how a topic filtered out of the
    // list loses its highlight.
    list_->setCurrentItem(shown);
    if (shown)
        shown->setSelected(true);
}

void HelpView::showTopic()
{
    // Setting the same topic again keeps the page, and with it the reader's scroll position.
    if (page_ && page_->topicId() == help_->topic())
        return;
    delete page_;
    // Cleared at once so that page() gives null, not a deleted widget, when no topic is found
    // below.
    page_ = nullptr;
    // An id that names no topic leaves the detail empty.
    if (const auto topic = HelpTopic::named(help_->topic())) {
        page_ = new HelpPageView(*topic, help_, detail_->parentWidget());
        detail_->addWidget(page_);
    }
}

bool HelpView::eventFilter(QObject* watched, QEvent* event)
{
    // The placeholder covers the list whatever size the splitter gives it.
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        placeNoResults();
    // The event is passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void HelpView::placeNoResults() { noResults_->setGeometry(list_->viewport()->rect()); }

}
