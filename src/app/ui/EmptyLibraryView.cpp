/*
 * Lays out the welcome page as a scrolling column of a greeting and three numbered steps, the
 * first of which carries the import buttons. The page starts no import itself: a click is passed
 * on as one of its signals, and MainWindow turns that into a command. What the buttons show and
 * allow is worked out in refresh from the two controllers, on construction, on the import
 * controller's signals and whenever MainWindow shows the page.
 */
#include "app/ui/EmptyLibraryView.h"

#include "app/Commands.h"
#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"
#include "widgets/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

// The step number in white, centred on a filled circle of the accent colour.
class StepBadge : public QWidget {
public:
    StepBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawEllipse(rect());
        QFont font = this->font();
        font.setPointSize(11);
        font.setBold(true);
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// Builds one row: the badge at the top left, and beside it the title, the text and, if there are
// any actions, a line of buttons. The buttons arrive without a parent; setting the column as the
// layout of columnBox makes that widget their final parent, so they are destroyed with the page.
QWidget* step(int number, const QString& title, const QString& text, const QList<QPushButton*>& actions, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new StepBadge(number, box), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(Look::textLabel(title, 12, QFont::DemiBold, box));
    column->addWidget(Look::textLabel(text, 10, QFont::Normal, box, true));
    if (!actions.isEmpty()) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        for (auto* action : actions) {
            action->setParent(box);
            buttons->addWidget(action);
        }
        // The stretch takes up the spare width, so the buttons keep their natural size and stay on
        // the left.
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    auto* columnBox = new QWidget(box);
    columnBox->setLayout(column);
    column->setContentsMargins(0, 0, 0, 0);
    columnBox->setMinimumWidth(200);
    row->addWidget(columnBox, 1);
    return box;
}

}

EmptyLibraryView::EmptyLibraryView(const LibraryController& library, ImportController& imports, QWidget* parent)
    : QScrollArea(parent), library_(library), imports_(imports)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always there keeps the viewport's width constant, so wrapped text
    // doesn't reflow when the page grows tall enough to scroll.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(40, 40, 40, 40);
    auto* block = new QWidget(page);
    block->setMaximumWidth(640);
    outer->addStretch(1);
    // The stretch of 100 against 1 on each side gives the block nearly all the width until it
    // reaches its maximum. On a page 1000 wide, the margins leave 920; the block stops at 640 and
    // the two sides share the other 280, about 140 each.
    outer->addWidget(block, 100);
    outer->addStretch(1);

    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(26);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(Look::textLabel(QStringLiteral("Welcome to Folvia"), 23, QFont::Bold, block));
    heading->addWidget(Look::textLabel(QStringLiteral("Your own music, organized here and carried on your iPhone \u2014 no streaming, no subscription."),
                                       11, QFont::Normal, block, true));
    stack->addLayout(heading);

    // Music here is mostly in folders; a library the Music app exported is the rarer start.
    folder_ = new QPushButton(QStringLiteral("Add Folder\u2026"));
    folder_->setDefault(true);
    Look::makeProminent(folder_);
    musicLibrary_ = new QPushButton(QStringLiteral("Import Music Library"));
    iCloud_ = new QPushButton(QStringLiteral("Import Folvia Folder in iCloud"));
    stack->addWidget(step(1, QStringLiteral("Bring in your music"),
                          QStringLiteral("Folvia keeps its own copies in Music \u25B8 Folvia. Where this computer's disk can clone files (Btrfs, XFS), the copies take no extra space; the originals are never touched. You can also drop files and folders onto this window."),
                          {folder_, musicLibrary_, iCloud_}, block));
    stack->addWidget(step(2, QStringLiteral("Choose what goes on a phone"),
                          QStringLiteral("A manifest is a set list: whole artists, albums, genres and playlists. Make as many as you like, in Manifests."),
                          {}, block));
    stack->addWidget(step(3, QStringLiteral("Pair your iPhone"),
                          QStringLiteral("Turn on Open to Pair in Phones. Then in Folvia on the iPhone, open Settings and pair with this computer. Both screens show the same four digits; say yes here. From then on, pick a manifest on the phone's card and press Sync."),
                          {}, block));
    stack->addStretch(1);
    setWidget(page);

    connect(musicLibrary_, &QPushButton::clicked, this, &EmptyLibraryView::importMusicLibrary);
    connect(folder_, &QPushButton::clicked, this, &EmptyLibraryView::addFolder);
    connect(iCloud_, &QPushButton::clicked, this, &EmptyLibraryView::importICloudFolder);
    for (auto signal : {&ImportController::importStateChanged, &ImportController::pendingPlanChanged})
        connect(&imports_, signal, this, &EmptyLibraryView::refresh);
    // Has to come after the steps are built: by now iCloud_ has a parent, and a parentless widget
    // made visible would open as a window of its own.
    refresh();
}

// Reads the present state each time, so it can be called at any moment. The enabling condition is
// the one MainWindow::refreshToolbar uses for the Import button; a change to one belongs in both.
void EmptyLibraryView::refresh()
{
    iCloud_->setVisible(library_.hasICloudFolder());
    for (auto* button : {musicLibrary_, folder_, iCloud_})
        button->setEnabled(imports_.canImport() && Commands::importsAllowed(library_, imports_));
}

}
