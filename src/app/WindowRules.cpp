/*
 * Turns the present state of the controllers into what the main window shows: its root content,
 * its status line, the files it takes from a drop and the text that asks before copying. The
 * functions keep nothing between calls, so the window has to ask again when a controller changes.
 * Where several states hold at once, the order of the tests decides which one wins.
 */
#include "app/WindowRules.h"

#include "app/WindowUses.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/tagedit/TagEditController.h"
#include "app/Notices.h"

namespace folvia {

RootContent rootContent(const LibraryController& library, const ImportController& imports, SidebarItem selection)
{
    // Tested before the song count, so that an error is never covered by the welcome page.
    if (library.openError())
        return RootContent::openError;
    // An import under way or a plan waiting for an answer already gives an empty library its
    // normal page.
    if (selection.isLibrary() && library.stats().trackCount == 0 && imports.importState().isIdle() && !imports.pendingPlan())
        return RootContent::welcome;
    return RootContent::page;
}

StatusLine statusLine(const WindowUses& uses)
{
    StatusLine line;
    // The same state covers checking and writing; only the text tells them apart.
    if (const auto& writing = uses.tagEdit.tagWriting()) {
        line.kind = StatusLine::Kind::tagWriting;
        line.text = (writing->writing ? QStringLiteral("Writing tags: ") : QStringLiteral("Checking files' tags: "))
                    + Notices::count(writing->done) + QStringLiteral(" of ") + Notices::count(writing->of);
        line.done = writing->done;
        line.total = writing->of;
        line.stop = true;
        return line;
    }
    // No count is known yet, so done and total stay 0.
    if (const auto* preparing = uses.imports.importState().asPreparing()) {
        line.kind = StatusLine::Kind::preparing;
        line.text = QStringLiteral("Looking through ") + preparing->title + QStringLiteral("\u2026");
        line.stop = true;
        return line;
    }
    if (const auto* running = uses.imports.importState().asRunning()) {
        line.kind = StatusLine::Kind::running;
        line.text = QStringLiteral("Importing from ") + running->title + QStringLiteral(": ")
                    + Notices::count(running->progress.processed) + QStringLiteral(" of ") + Notices::count(running->progress.total);
        line.detail = QString::fromStdString(running->progress.current);
        line.done = running->progress.processed;
        // The bar's total is raised to 1 when nothing is counted yet, while the text still says 0
        // of 0.
        line.total = running->progress.total < 1 ? 1 : running->progress.total;
        line.stop = true;
        return line;
    }
    if (const auto& notice = uses.notices.lastImportSummary()) {
        line.kind = StatusLine::Kind::notice;
        line.text = *notice;
        // The link depends on the wording: a notice must contain exactly these words to offer the
        // history.
        line.importHistory = notice->contains(QStringLiteral("see Import History"));
        // Undo is offered only while the notice shown is the one of the delete that can be undone;
        // a later notice with another text hides it.
        line.undo = uses.library.undoableDelete() && uses.library.undoableDelete()->summary == *notice;
        line.dismiss = true;
        return line;
    }
    const auto& stats = uses.library.stats();
    // The kind is left at its default, stats.
    line.text = Notices::statsLine(stats.trackCount, stats.totalSize, stats.clonedSize);
    return line;
}

QList<QUrl> acceptedDrop(const ImportController& imports, const QList<QUrl>& urls)
{
    // Other URLs are left out without refusing the rest: two files and a web link give two files.
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty() || !imports.importState().isIdle() || imports.pendingPlan())
        return {};
    return files;
}

QString pendingTitle(const ImportController& imports)
{
    const auto& pending = imports.pendingPlan();
    if (!pending)
        return {};
    return QStringLiteral("Copy ") + Notices::byteCount(pending->plan.copyBytes) + QStringLiteral(" into Folvia?");
}

QString pendingMessage(const ImportController& imports)
{
    const auto& pending = imports.pendingPlan();
    if (!pending)
        return {};
    const auto& plan = pending->plan;
    // The count also picks the wording: 1 gives "Copying it takes", 3 gives "Copying them takes".
    const int64_t files = int64_t(plan.candidates.size());
    // Said plainly: how much room the copies take where they go. Volume names and how files
    // share blocks mean nothing to most people.
    return Notices::count(files) + QLatin1Char(' ') + Notices::plural(files, QStringLiteral("file")) + QStringLiteral(" from ")
           + pending->title + QStringLiteral(". Copying ") + (files == 1 ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" takes ") + Notices::byteCount(plan.copyBytes)
           + QStringLiteral(" on the disk of Folvia's music folder")
           // A volume that doesn't say how much room it has gets no made-up figure.
           + (plan.freeBytes ? QStringLiteral(", which has ") + Notices::byteCount(*plan.freeBytes) + QStringLiteral(" free.")
                             : QStringLiteral("."));
}

}
