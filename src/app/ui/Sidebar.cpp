/*
 * Builds a two-level tree of section titles and destination rows, and keeps exactly one
 * destination as the current one. A user's click arrives in onSelectionChanged, which reads the
 * destination stored on the row and passes it to select; calls from code enter at select directly.
 * select moves the highlight, updates current_ and emits selectedItemChanged only for a real
 * change. The updating_ flag keeps the highlight changes made by select from coming back as
 * clicks. Badge counts travel separately: updateBadge stores them on the rows and the delegate
 * draws them.
 */
#include "app/ui/Sidebar.h"

#include "app/library/LibraryController.h"
#include "widgets/Symbols.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace folvia {

namespace {

// Data roles on the destination rows: the destination's value and its badge count. Section titles
// carry neither.
constexpr int itemRole = Qt::UserRole + 1;
constexpr int badgeRole = Qt::UserRole + 2;

// Draws the row as usual and a rounded count badge at its right end.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // A row without a stored count reads as 0 and gets no badge.
        const int count = index.data(badgeRole).toInt();
        if (count <= 0)
            return;
        const QString text = QString::number(count);
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        const QFontMetrics metrics(font);
        // At least 20 pixels wide, so a single digit still gets a pill shape: a text 5 wide gives
        // 17 and is raised to 20, one 14 wide gives 26.
        const int width = std::max(metrics.horizontalAdvance(text) + 12, 20);
        const int height = metrics.height() + 2;
        const QRect badge(option.rect.right() - width - 8, option.rect.center().y() - height / 2, width, height);
        // The view uses the same painter for other rows, so pen, brush and font must be put back
        // afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor fill = option.palette.color(QPalette::WindowText);
        fill.setAlphaF(0.15);
        painter->setBrush(fill);
        painter->drawRoundedRect(badge, height / 2.0, height / 2.0);
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->setFont(font);
        painter->drawText(badge, Qt::AlignCenter, text);
        painter->restore();
    }

    // Rows get room to breathe; a section title gets space above it to set the sections apart.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const bool sectionTitle = !index.parent().isValid();
        // With a base height of 16 a title gets max(28, 30) = 30 and a row max(22, 26) = 26; with
        // 22 they get 34 and 28.
        size.setHeight(std::max(size.height() + (sectionTitle ? 12 : 6), sectionTitle ? 30 : 26));
        return size;
    }
};

}

Sidebar::Sidebar(LibraryController& library, QWidget* parent) : QTreeWidget(parent), library_(library)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(8);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new BadgeDelegate(this));
    setIconSize(QSize(18, 18));
    setMinimumWidth(180);
    setFocusPolicy(Qt::StrongFocus);

    for (const auto& section : SidebarItem::sections()) {
        auto* header = new QTreeWidgetItem(this, QStringList{section.title});
        // Enabled but not selectable, so a title can't become the selection.
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font(0);
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        header->setFont(0, font);
        header->setForeground(0, palette().color(QPalette::Disabled, QPalette::WindowText));
        // Aligned to the bottom so that the extra height from sizeHint ends up above the title.
        header->setTextAlignment(0, Qt::AlignLeft | Qt::AlignBottom);
        for (const auto& item : section.items) {
            auto* row = new QTreeWidgetItem(header, QStringList{item.title()});
            row->setIcon(0, Symbols::icon(item.symbol(), palette().color(QPalette::Highlight)));
            row->setData(0, itemRole, int(item.value()));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        header->setExpanded(true);
    }
    setItemsExpandable(false);

    connect(this, &QTreeWidget::itemSelectionChanged, this, &Sidebar::onSelectionChanged);
    connect(&library_, &LibraryController::deletedCountChanged, this, &Sidebar::updateBadge);
    // Highlights the default row without emitting selectedItemChanged, since the item equals
    // current_. An owner has to read current() for the first destination.
    select(current_);
    updateBadge();
}

// Looks at the children only: a title has no stored value, would read as 0 and could be taken for
// a destination with that value. Returns null when no section lists the item.
QTreeWidgetItem* Sidebar::rowFor(SidebarItem item) const
{
    for (int s = 0; s < topLevelItemCount(); ++s) {
        auto* header = topLevelItem(s);
        for (int r = 0; r < header->childCount(); ++r) {
            if (header->child(r)->data(0, itemRole).toInt() == int(item.value()))
                return header->child(r);
        }
    }
    return nullptr;
}

int Sidebar::badge(SidebarItem item) const
{
    auto* row = rowFor(item);
    return row ? row->data(0, badgeRole).toInt() : 0;
}

void Sidebar::select(SidebarItem item)
{
    // Changing the highlight fires itemSelectionChanged at once; the flag makes onSelectionChanged
    // ignore it, which would otherwise call select again from within.
    updating_ = true;
    if (auto* row = rowFor(item)) {
        setCurrentItem(row);
        row->setSelected(true);
    }
    updating_ = false;
    if (item != current_) {
        // Stored before the signal goes out, so a slot that asks for current() gets the new
        // destination, and one that selects the same item again causes no second signal.
        current_ = item;
        emit selectedItemChanged(item);
    }
}

void Sidebar::onSelectionChanged()
{
    if (updating_)
        return;
    const auto chosen = selectedItems();
    const QVariant value = chosen.isEmpty() ? QVariant() : chosen.first()->data(0, itemRole);
    if (!value.isValid()) {
        // Deselecting or clicking a header keeps the last destination selected.
        select(current_);
        return;
    }
    select(SidebarItem(static_cast<SidebarItem::Case>(value.toInt())));
}

void Sidebar::updateBadge()
{
    for (const auto& item : SidebarItem::allCases()) {
        // The other rows are written with 0, which the delegate treats as no badge.
        if (auto* row = rowFor(item))
            row->setData(0, badgeRole, item == SidebarItem::deleted ? int(library_.deletedCount()) : 0);
    }
}

}
