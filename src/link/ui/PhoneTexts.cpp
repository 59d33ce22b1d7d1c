/*
 * Turns a phone's record, its report and a pairing prompt into the sentences the phone page and
 * the pairing box show. The functions keep no state: they read the values passed in and format
 * numbers and dates through Format and the user's locale. Parts whose value is unknown are left
 * out of a line instead of being shown as zero.
 */
#include "link/ui/PhoneTexts.h"
#include "widgets/Format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace folvia::PhoneTexts {

namespace {

// Goes through whole milliseconds since the epoch, the finest step QDateTime holds, so anything
// finer is cut off.
QDateTime dateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

QString ago(const QDateTime& then, const QDateTime& now)
{
    // A time later than now, as after a clock change, counts as zero seconds and reads "just now".
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    if (seconds < 60)
        return QStringLiteral("just now");
    // Integer division rounds down here and below: 3599 seconds give 59 minutes, and 5400 seconds
    // give 1 hour.
    if (seconds < 3600)
        return Format::count(seconds / 60, QStringLiteral("minute")) + QStringLiteral(" ago");
    if (seconds < 86400)
        return Format::count(seconds / 3600, QStringLiteral("hour")) + QStringLiteral(" ago");
    // Days are blocks of 86400 seconds, not calendar days: 90000 seconds give 1 and read
    // "yesterday", 172800 give 2 and read as two days ago.
    const qint64 days = seconds / 86400;
    return days == 1 ? QStringLiteral("yesterday") : Format::count(days, QStringLiteral("day")) + QStringLiteral(" ago");
}

}

QString shownName(const LinkServer::Phone& phone) { return QString::fromStdString(phone.shownName()); }

QString status(const LinkServer::Phone& phone, const QDateTime& now)
{
    // Tested first, so a connected phone reads "Connected" whatever its last-seen time holds.
    if (phone.connected)
        return QStringLiteral("Connected");
    if (!phone.lastSeen)
        return QStringLiteral("Not connected yet");
    return QStringLiteral("Seen ") + ago(dateTime(*phone.lastSeen), now);
}

QString details(const LinkServer::Phone& phone)
{
    QStringList parts{QString::fromStdString(friendlyModel(phone.model))};
    // A phone that hasn't reported yet gets just its model and pairing date.
    if (phone.report) {
        parts << Format::bytes(phone.report->capacityBytes);
        parts << QStringLiteral("iOS ") + QString::fromStdString(phone.report->systemVersion);
        parts << QStringLiteral("Folvia ") + QString::fromStdString(phone.report->appVersion);
    }
    parts << QStringLiteral("paired ") + QLocale().toString(dateTime(phone.paired).date(), QLocale::ShortFormat);
    return parts.join(QStringLiteral(" · "));
}

QString songsLine(const LinkServer::Phone& phone, const PhoneReport& report)
{
    QStringList parts{Format::count(int64_t(report.songs.size()), QStringLiteral("song"))};
    // An unset count means the comparison isn't known and adds nothing, while a count of 0 is a
    // result and says so.
    if (phone.notOnComputer)
        parts << (*phone.notOnComputer == 0 ? QStringLiteral("all on this computer")
                                            : QLocale().toString(qlonglong(*phone.notOnComputer)) + QStringLiteral(" not on this computer"));
    if (report.audioIDsPending > 0)
        parts << QStringLiteral("still identifying ") + QLocale().toString(qlonglong(report.audioIDsPending));
    return parts.join(QStringLiteral(" · "));
}

QString oldPairing(const LinkServer::Phone& phone)
{
    // When both pairings show the same name, "another" goes in front so the sentence doesn't seem
    // to speak of one phone twice.
    QString newer = QString::fromStdString(phone.pairedAgainAs.value_or(""));
    if (newer == shownName(phone))
        newer = QStringLiteral("another ") + newer;
    return QStringLiteral("Probably an old pairing: ") + newer
           + QStringLiteral(" paired after this one was last seen. If that's this same phone, paired again after "
                            "Folvia was reinstalled on it, this one will never connect — forget it.");
}

QString promptTitle(const LinkServer::PairPrompt& prompt)
{
    return QStringLiteral("Pair with an ") + QString::fromStdString(friendlyModel(prompt.model)) + QStringLiteral("?");
}

QString promptMessage(const LinkServer::PairPrompt& prompt)
{
    return QStringLiteral("The phone should show ") + QString::fromStdString(prompt.code)
           + QStringLiteral(". Only pair if it does.");
}

QString storageLabel(const PhoneReport& report)
{
    const int64_t mine = totalFolviaBytes(report);
    // Worked out in double so that extreme reported sizes can't overflow, and held at zero when
    // the figures don't add up: capacity 100, free 70 and 40 for Folvia would give -10.
    const double other = std::max(0.0, double(report.capacityBytes) - double(report.freeBytes) - double(mine));
    // The 9.2e18 limit lies just under the largest int64_t, about 9.22e18, which keeps the
    // conversion back in range.
    return QStringLiteral("Folvia ") + Format::bytes(mine) + QStringLiteral(", other apps ")
           + Format::bytes(int64_t(std::min(other, 9.2e18))) + QStringLiteral(", ") + Format::bytes(report.freeBytes)
           + QStringLiteral(" free");
}

}
