/*
 * Turns tracks, a write plan or a write's result into finished English sentences. Nothing is kept
 * between calls and the inputs are only read, so the functions can be called in any order. The
 * number of files to write is taken from the length of plan.writes, while checked, missing and
 * unwritable are separate tallies of the same plan. spaceWarning() and moreChanges() answer with
 * an empty string when there is nothing to say; missingNote(), unwritableNote() and rewriteNote()
 * build their sentence even for zero, so whether to show them is the caller's decision.
 */
#include "tagedit/TagWriteTexts.h"

#include "widgets/Format.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <set>

namespace folvia::TagWriteTexts {

namespace {

// A default QLocale is built on each call, so the digit grouping follows the application's default
// locale at that moment.
QString number(int64_t n) { return QLocale().toString(qlonglong(n)); }

QString quoted(const std::string& text) { return QStringLiteral("\u201C") + QString::fromStdString(text) + QStringLiteral("\u201D"); }

QString songs(int64_t n) { return Format::count(n, QStringLiteral("song")); }

int64_t count(const TagWritePlan& plan) { return int64_t(plan.writes.size()); }

}

QString scopeName(const std::vector<Track>& tracks)
{
    if (tracks.size() == 1)
        return quoted(tracks.front().title);
    std::set<std::string> keys;
    // Album artist and album title together make the key, so two artists' albums of the same title
    // count as two. The separator keeps pairs such as "AB" + "C" and "A" + "BC" apart.
    for (const Track& track : tracks)
        keys.insert(track.groupArtist + "\x1F" + track.album);
    const QString n = number(int64_t(tracks.size())) + QStringLiteral(" songs");
    // Exactly one key also means there is at least one track, so front() is valid here. An empty
    // list has no key and ends as "0 songs"; songs that share an empty album title get the plain
    // count too.
    if (keys.size() == 1 && !tracks.front().album.empty())
        return n + QStringLiteral(" on ") + quoted(tracks.front().album);
    return n;
}

QString editProgress(const std::vector<Track>& tracks)
{
    if (tracks.size() == 1)
        return QStringLiteral("Saving ") + quoted(tracks.front().title) + QStringLiteral("\u2026");
    return QStringLiteral("Saving ") + number(int64_t(tracks.size())) + QStringLiteral(" songs\u2026");
}

QString editNotice(const std::vector<Track>& tracks, const Cleaner::Outcome& outcome)
{
    if (tracks.size() == 1)
        return QStringLiteral("Changed ") + quoted(tracks.front().title);
    // For several songs the number comes from the outcome, not from the size of the selection.
    return QStringLiteral("Changed ") + songs(outcome.fixed);
}

QString editFailure(const std::string& title) { return quoted(title) + QStringLiteral(" couldn't be changed"); }

QString checkNotice(const TagWritePlan& plan)
{
    // Writes aren't subtracted, so this holds only for a plan that has none. With 10 checked, 2
    // unwritable and 1 missing, 7 agree.
    const int64_t agreeing = plan.checked - plan.unwritable - plan.missing;
    if (plan.checked == 1) {
        if (plan.missing == 1)
            return QStringLiteral("Its file is missing from Folvia's folder");
        if (plan.unwritable == 1)
            return QStringLiteral("Its file can't hold tags (WAV, AIFF)");
        return QStringLiteral("Its file already says what Folvia does");
    }
    QString text;
    // The test for missing > 0 keeps an empty plan, where both numbers are 0, out of this
    // sentence. With 5 checked, 3 missing and 2 unwritable, nothing agrees and the next branch
    // gives "3 songs are missing", to which the unwritable part is added below.
    if (plan.missing > 0 && plan.missing == plan.checked)
        text = QStringLiteral("Every chosen song's file is missing from Folvia's folder");
    else if (agreeing == 0 && plan.missing > 0)
        text = songs(plan.missing) + (plan.missing == 1 ? QStringLiteral(" is missing") : QStringLiteral(" are missing"));
    else
        text = songs(agreeing) + (agreeing == 1 ? QStringLiteral(" already says") : QStringLiteral(" already say"))
               + QStringLiteral(" what Folvia does");
    if (plan.unwritable > 0)
        text += QStringLiteral(" \u00B7 ") + number(plan.unwritable) + QStringLiteral(" can't hold tags (WAV, AIFF)");
    return text;
}

QString writeNotice(const WriteResult& result)
{
    QString text = QStringLiteral("Wrote Folvia's names into ") + Format::count(result.written, QStringLiteral("file"));
    if (result.stopped)
        text += QStringLiteral(" \u00B7 stopped");
    if (!result.failures.empty()) {
        text += QStringLiteral(" \u00B7 ") + number(int64_t(result.failures.size())) + QStringLiteral(" couldn't be written: ");
        // The count before the colon covers all failures, but at most three titles follow: five
        // failures read "5 couldn't be written: A, B, C".
        for (size_t i = 0; i < result.failures.size() && i < 3; ++i)
            text += (i == 0 ? QString() : QStringLiteral(", ")) + QString::fromStdString(result.failures[i]);
    }
    if (result.moved > 0)
        text += QStringLiteral(" \u00B7 ") + number(result.moved) + QStringLiteral(" changed since the check, left out");
    return text;
}

QString fieldList(const TagChanges& changes)
{
    QStringList names;
    for (const std::string& name : changes.fieldNames())
        names << QString::fromStdString(name);
    return QLocale().createSeparatedList(names);
}

QString homeShortened(const std::filesystem::path& path)
{
    const QString text = QString::fromStdString(path.string());
    const QString home = QDir::homePath();
    // The slash is part of the test so that a home of /home/a doesn't match /home/ab/Music. Only
    // the home part is cut, which leaves the slash in place: /home/a/Music becomes ~/Music. The
    // home folder itself is shown in full.
    if (text.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + text.mid(home.size());
    return text;
}

QString headline(const TagWritePlan& plan)
{
    if (count(plan) == 1)
        return QStringLiteral("Write Folvia's names into this file?");
    return QStringLiteral("Write Folvia's names into ") + number(count(plan)) + QStringLiteral(" files?");
}

QString explanation(const TagWritePlan& plan)
{
    // The scope lands in the middle of a sentence, so it must be a phrase such as "12 songs". With
    // 12 checked and 12 to write, the text says "Every one of 12 songs"; with 4 to write, "Of 12
    // songs, 4 songs".
    const QString scope = QString::fromStdString(plan.scope);
    if (plan.checked == 1)
        return QStringLiteral("Its tags differ from Folvia's library.");
    if (plan.checked == count(plan))
        return QStringLiteral("Every one of ") + scope + QStringLiteral(" has tags that differ from Folvia's library.");
    return QStringLiteral("Of ") + scope + QStringLiteral(", ") + songs(count(plan))
           + QStringLiteral(" have tags that differ from Folvia's library; the rest already agree.");
}

QString copiesNote(const std::filesystem::path& musicFolder)
{
    return QStringLiteral("Only Folvia's own copies, in ") + homeShortened(musicFolder)
           + QStringLiteral(", are written. The files they were imported from are never touched.");
}

QString phonesNote(const TagWritePlan& plan)
{
    // One flag picks both the noun and its pronoun, so the two can't disagree in number.
    const bool one = count(plan) == 1;
    return QStringLiteral("Phones holding ") + (one ? QStringLiteral("this song") : QStringLiteral("these songs"))
           + QStringLiteral(" download ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
           + QStringLiteral(" again at their next sync \u2014 up to ") + Format::bytes(plan.writtenBytes()) + QStringLiteral(".");
}

QString rewriteNote(const TagWritePlan& plan)
{
    return QStringLiteral("M4A files are rewritten whole, so they stop sharing space with the originals they were cloned from: about ")
           + Format::bytes(plan.rewrittenBytes) + QStringLiteral(" more on disk.");
}

QString spaceWarning(const TagWritePlan& plan)
{
    if (plan.rewrittenBytes == 0)
        return {};
    // Unknown free space has to be handled before the last sentence reads the value. A known 0 is
    // not unknown: it goes on to hasRoom().
    if (!plan.freeBytes)
        return QStringLiteral("Folvia can't tell how much space is free there; make sure there's room.");
    if (plan.hasRoom())
        return {};
    return QStringLiteral("There's ") + Format::bytes(*plan.freeBytes)
           + QStringLiteral(" free \u2014 not enough room. Write a smaller selection, or free some space.");
}

QString unwritableNote(const TagWritePlan& plan)
{
    return songs(plan.unwritable) + QStringLiteral(" are WAV, AIFF or another kind that can't hold tags; Folvia keeps their names in its library only.");
}

QString missingNote(const TagWritePlan& plan)
{
    return songs(plan.missing) + QStringLiteral(" couldn't be found in Folvia's folder, and are left out.");
}

QString writeButton(const TagWritePlan& plan)
{
    if (count(plan) == 1)
        return QStringLiteral("Write 1 File");
    return QStringLiteral("Write ") + number(count(plan)) + QStringLiteral(" Files");
}

QString moreChanges(const TagWritePlan& plan)
{
    // Leaving here for 500 writes or fewer also keeps the unsigned subtraction below from wrapping
    // round. 503 writes give "and 3 more".
    if (plan.writes.size() <= listedChanges)
        return {};
    return QStringLiteral("and ") + number(int64_t(plan.writes.size() - listedChanges)) + QStringLiteral(" more");
}

QString progressLine(bool writing, int64_t done, int64_t total)
{
    return (writing ? QStringLiteral("Writing tags: ") : QStringLiteral("Checking files' tags: ")) + number(done)
           + QStringLiteral(" of ") + number(total);
}

}
