/*
 * Builds a modal list of cover-copy plans in which the user unticks what should be left alone. The
 * sheet owns a copy of the plans and makes one row for each; a row reports its tick box through a
 * signal, and the sheet notes the plan's id in a set of unticked ids. What will be copied is
 * worked out afresh from the plans and that set whenever a tick changes or the copy button is
 * pressed, so the summary, the button's state and the plans handed to the controller agree. Rows
 * paint their own cover once a background decode delivers it.
 */
#include "art/ui/AlbumArtPlansSheet.h"

#include "app/art/ArtController.h"
#include "art/ArtworkCache.h"
#include "platform/Tasks.h"
#include "widgets/Look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

namespace folvia {

namespace {

QString quoted(const std::string& title) { return QStringLiteral("\u201C") + QString::fromStdString(title) + QStringLiteral("\u201D"); }

// The noun brings its own leading space and takes a plain "s" for every count but 1: 0 gives "0
// songs", 1 gives "1 song". A noun with an irregular plural would come out wrong here.
QString counted(int64_t n, const QString& noun)
{
    return QLocale().toString(qlonglong(n)) + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

}

QString PlanRow::from(const AlbumArtPlan& plan)
{
    const auto& songs = plan.from;
    if (songs.empty())
        return {};
    if (songs.size() == 1)
        return quoted(songs[0].title);
    if (songs.size() == 2)
        return quoted(songs[0].title) + QStringLiteral(" and ") + quoted(songs[1].title);
    if (songs.size() == 3)
        return quoted(songs[0].title) + QStringLiteral(", ") + quoted(songs[1].title) + QStringLiteral(" and ") + quoted(songs[2].title);
    // At least four songs get here, so the remainder is 2 or more and the fixed plural holds: five
    // songs give two titles and "3 songs more".
    return quoted(songs[0].title) + QStringLiteral(", ") + quoted(songs[1].title) + QStringLiteral(" and ") + QLocale().toString(qlonglong(songs.size() - 2)) + QStringLiteral(" songs more");
}

QString PlanRow::number(const AlbumArtPlan& plan, const Track& song)
{
    if (!song.trackNumber)
        return {};
    // A song without a disc number counts as 0 here, so it never brings in the disc prefix by
    // itself.
    auto laterDisc = [](const Track& s) { return s.discNumber.value_or(0) > 1; };
    // Both the songs giving the cover and those taking it are checked, so all numbers within one
    // plan have the same form.
    const bool discs = std::any_of(plan.from.begin(), plan.from.end(), laterDisc) || std::any_of(plan.songs.begin(), plan.songs.end(), laterDisc);
    const QString track = QStringLiteral("%1").arg(*song.trackNumber, 2, 10, QLatin1Char('0'));
    // Once the prefix is in use, a song with no disc number is put on disc 1: track 7 becomes
    // "1-07".
    return discs ? QString::number(song.discNumber.value_or(1)) + QLatin1Char('-') + track : track;
}

PlanRow::PlanRow(const AlbumArtPlan& plan, bool ticked, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    box_ = new QCheckBox(this);
    // Set before the toggled signal is connected below, so the starting state is not reported as a
    // change by the user.
    box_->setChecked(ticked);
    row->addWidget(box_, 0, Qt::AlignTop);
    // An empty widget that just holds a 72 by 72 place in the layout; paintEvent() draws the
    // picture on the row itself, at this widget's geometry.
    cover_ = new QWidget(this);
    cover_->setFixedSize(72, 72);
    row->addWidget(cover_, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    const QString title = plan.album.title.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(plan.album.title);
    // The label is rich text because of the bold tag, so title and artist are escaped; a title
    // holding "<" would otherwise be read as markup.
    auto* album = new QLabel(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>  \u2014 ") + QString::fromStdString(plan.album.artist).toHtmlEscaped(),
                             this);
    album->setObjectName(QStringLiteral("album"));
    album->setWordWrap(true);
    lines->addWidget(album);
    auto* fromLine = Look::label(QStringLiteral("From ") + from(plan), 11, QFont::Normal, true, this);
    fromLine->setObjectName(QStringLiteral("from"));
    lines->addWidget(fromLine);
    for (const Track& song : plan.songs) {
        auto* songLine = Look::label(QStringLiteral("\u2192 ") + number(plan, song) + QStringLiteral("  ") + QString::fromStdString(song.title),
                                     12, QFont::Normal, false, this);
        songLine->setObjectName(QStringLiteral("song"));
        lines->addWidget(songLine);
    }
    row->addLayout(lines, 1);
    connect(box_, &QCheckBox::toggled, this, [this](bool on) {
        // The cover's opacity follows the tick, so the row has to be painted again.
        update();
        emit tickedChanged(on);
    });
    // The thumbnail is decoded away from the GUI thread, at most 480 pixels on its longer side.
    tasks::run(
        this, [bytes = plan.image] { return ArtworkCache::thumbnail(bytes, 480); },
        [this](QImage image) {
            // Until this runs image_ is null and the row shows a grey square. The worker was given
            // its own copy of the image bytes and so doesn't depend on the plan passed to the
            // constructor.
            image_ = std::move(image);
            update();
            emit imageLoaded();
        });
}

void PlanRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(box_->isChecked() ? 1.0 : 0.5);
    const QRect square = cover_->geometry();
    QPainterPath clip;
    clip.addRoundedRect(square, 6, 6);
    painter.setClipPath(clip);
    if (image_.isNull()) {
        QColor back = palette().color(QPalette::WindowText);
        back.setAlphaF(0.08);
        painter.fillRect(square, back);
    } else {
        // The picture is scaled to cover the square and keeps its shape: 480 by 320 becomes 108 by
        // 72. It is then centred, and the clip path cuts off what hangs over at the sides.
        const QSize fill = image_.size().scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRect(square.center() - QPoint(fill.width() / 2, fill.height() / 2), fill), image_);
    }
}

QString AlbumArtPlansSheet::summary(const std::vector<AlbumArtPlan>& chosen)
{
    int64_t songs = 0;
    // Albums are gathered by id, so two plans for one album, with 2 and 1 songs, read "3 songs on
    // 1 album".
    std::set<std::string> albums;
    for (const AlbumArtPlan& plan : chosen) {
        songs += int64_t(plan.songs.size());
        albums.insert(plan.album.id());
    }
    return counted(songs, QStringLiteral(" song")) + QStringLiteral(" on ") + counted(int64_t(albums.size()), QStringLiteral(" album"));
}

AlbumArtPlansSheet::AlbumArtPlansSheet(ArtController& art, std::vector<AlbumArtPlan> plans, QWidget* parent)
    : QDialog(parent), art_(art), plans_(std::move(plans))
{
    setWindowTitle(QStringLiteral("Copy Covers from Other Songs"));
    resize(640, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(Look::label(QStringLiteral("Copy Covers from Other Songs"), 15, QFont::Bold, false, this));
    column->addWidget(Look::label(QStringLiteral("These songs have no art in their files, but other songs on their albums "
                                                 "do. Each takes the cover shown, read from those songs. Only Folvia's "
                                                 "copies are written; phones fetch those songs again at their next sync."),
                                  12, QFont::Normal, true, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Walks the member, since the parameter has been moved from. Every row starts ticked, which
    // matches the empty unticked_ set; starting a row unticked would need its id in that set too.
    for (const AlbumArtPlan& plan : plans_) {
        auto* row = new PlanRow(plan, true, list);
        // The id is captured by value, as the signal carries just the new state and not which plan
        // it belongs to.
        connect(row, &PlanRow::tickedChanged, this, [this, id = plan.id()](bool on) { setTicked(id, on); });
        rows->addWidget(row);
        rows->addWidget(Look::divider(list, Qt::Horizontal));
        rows_.push_back(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    summary_ = Look::label({}, 12, QFont::Normal, true, this);
    bottom->addWidget(summary_);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(cancel);
    copy_ = new QPushButton(QStringLiteral("Copy Covers"), this);
    copy_->setDefault(true);
    connect(copy_, &QPushButton::clicked, this, [this] {
        // The plans are handed over before accept() ends the dialog, because whoever listens for
        // its end may clear the controller's pending plans.
        art_.useAlbumArtPlans(chosen());
        accept();
    });
    bottom->addWidget(copy_);
    column->addLayout(bottom);
    // Comes last because it writes to summary_ and copy_, which have no value until they are
    // created above.
    refresh();
}

// Keeps the order of plans_ and returns copies, so the result stays valid after the sheet is gone.
std::vector<AlbumArtPlan> AlbumArtPlansSheet::chosen() const
{
    std::vector<AlbumArtPlan> list;
    for (const AlbumArtPlan& plan : plans_)
        if (!unticked_.contains(plan.id()))
            list.push_back(plan);
    return list;
}

// Changes the set and the footer but not the row's tick box. Setting the same state twice does no
// harm, and an id that belongs to no plan has no effect on chosen().
void AlbumArtPlansSheet::setTicked(const std::string& id, bool ticked)
{
    if (ticked)
        unticked_.erase(id);
    else
        unticked_.insert(id);
    refresh();
}

void AlbumArtPlansSheet::refresh()
{
    const auto list = chosen();
    summary_->setText(summary(list));
    copy_->setEnabled(!list.empty());
}

}
