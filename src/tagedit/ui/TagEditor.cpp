/*
 * Edits the tags of one or several songs through a form object that holds the original values, the
 * draft and the rules. load() fetches compilation flags and completions, and until they are in the
 * fields stay disabled. Typing goes into the form through typed(), which copies back the values
 * the form derived, and refresh() then brings colours, notes and the Save button in line. save()
 * hands the form's edit to the controller and calls onDone_; Cancel only calls onDone_. Loads are
 * numbered so that a late answer can't fill the form of other songs.
 */
#include "tagedit/ui/TagEditor.h"

#include "app/SongChanges.h"
#include "app/cleanup/CleanupController.h"
#include "app/tagedit/TagEditController.h"
#include "platform/Tasks.h"
#include "tagedit/ui/CompletingField.h"
#include "widgets/Look.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>

namespace folvia {

namespace {

using Field = TagEditorForm::Field;

// Sizes are given for a default font of 13 points and scale with the real one: 12 asked for gives
// 12 at 13 points, and about 9.2 at 10.
QFont pointFont(double points)
{
    QFont font;
    font.setPointSizeF(font.pointSizeF() * points / 13.0);
    return font;
}

QLabel* smallText(const QString& text, double points, double alpha, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(pointFont(points));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The colour is taken from the palette and only made fainter, so the text keeps to the theme's
    // own text colour.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(alpha);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A label over its field, 1 point apart.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(smallText(label, 10, 0.38, row));
    column->addWidget(field);
    return row;
}

TagEditor::Load controllerLoad(TagEditController* tagEdit)
{
    return [tagEdit](const std::vector<Track>& tracks) {
        std::vector<int64_t> ids;
        for (const Track& track : tracks)
            ids.push_back(track.id);
        // QPromise can't be copied, and both nested callbacks need it, so they share ownership of
        // one. The completions are requested only after the flags have arrived, and the future
        // gets its single result once both are there.
        auto promise = std::make_shared<QPromise<TagEditor::Loaded>>();
        promise->start();
        tasks::whenFinished(tagEdit->compilationFlags(ids), tagEdit, [tagEdit, promise](std::vector<bool> flags) {
            tasks::whenFinished(tagEdit->tagCompletions(), tagEdit, [promise, flags](TagCompletions completions) {
                promise->addResult(TagEditor::Loaded{flags, std::move(completions)});
                promise->finish();
            });
        });
        return promise->future();
    };
}

}

// A loader passed in replaces the controller's for loading only; saving still goes through
// tagEdit. onDone may be empty, and is tested before each call.
TagEditor::TagEditor(TagEditController& tagEdit, SongChanges& songChanges, std::vector<Track> tracks, std::function<void()> onDone,
                     QWidget* parent, Load loader)
    : QWidget(parent), tagEdit_(tagEdit), songChanges_(songChanges), onDone_(std::move(onDone)),
      loader_(loader ? std::move(loader) : controllerLoad(&tagEdit)),
      form_(std::move(tracks))
{
    setObjectName(QStringLiteral("tagEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Escape cancels only while the focus is in the editor: the window's other fields (the
    // search, a playlist being renamed) keep Escape for themselves.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, cancel_, &QPushButton::click, Qt::WidgetWithChildrenShortcut);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("save"));
    for (QPushButton* button : {cancel_, save_}) {
        button->setFont(pointFont(11));
        buttons->addWidget(button);
    }
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onDone_)
            onDone_();
    });
    connect(save_, &QPushButton::clicked, this, &TagEditor::save);
    column->addLayout(buttons);

    auto plain = [&](Field field, const QString& label, int width, QLayout* into) {
        auto* edit = new QLineEdit(this);
        edit->setFont(pointFont(12));
        if (width > 0)
            edit->setFixedWidth(width);
        // textEdited reports the user's typing and not setText(), so values the editor writes into
        // the fields itself don't come back here as edits.
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) { typed(field, text); });
        connect(edit, &QLineEdit::returnPressed, this, &TagEditor::save);
        fields_[field] = edit;
        into->addWidget(labelled(label, edit, this));
    };
    auto completing = [&](Field field, const QString& label) {
        auto* edit = new CompletingField(this);
        edit->setFont(pointFont(12));
        edit->setComplete([this, field](const QString& text) -> std::optional<QString> {
            if (auto name = form_.complete(field, text.toStdString()))
                return QString::fromStdString(*name);
            return std::nullopt;
        });
        // valueEdited carries the whole name while a completion is on show, so the draft holds the
        // completed name and not just the letters typed.
        connect(edit, &CompletingField::valueEdited, this, [this, field](const QString& text) { typed(field, text); });
        fields_[field] = edit;
        column->addWidget(labelled(label, edit, this));
    };
    // Title and track number belong to one song, so they are built only for a single one. Which
    // fields exist is settled here; setTracks() refills them but adds none, and field() returns
    // null for those not built.
    const bool one = !form_.several();
    if (one)
        plain(Field::title, QStringLiteral("Title"), 0, column);
    completing(Field::artist, QStringLiteral("Artist"));
    completing(Field::albumArtist, QStringLiteral("Album Artist"));
    completing(Field::album, QStringLiteral("Album"));
    completing(Field::genre, QStringLiteral("Genre"));
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(8);
    plain(Field::year, QStringLiteral("Year"), 64, numbers);
    if (one)
        plain(Field::track, QStringLiteral("Track"), 52, numbers);
    plain(Field::disc, QStringLiteral("Disc"), 52, numbers);
    numbers->addStretch(1);
    column->addLayout(numbers);

    // An empty holder: buildCompilationControl() puts a checkbox or a picker in it whenever the
    // form is shown.
    compilationRow_ = new QWidget(this);
    auto* compilationLayout = new QHBoxLayout(compilationRow_);
    compilationLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(compilationRow_);

    albumNote_ = smallText({}, 11, 0.6, this);
    albumNote_->setObjectName(QStringLiteral("albumNote"));
    column->addWidget(albumNote_);
    if (one) {
        filedUnder_ = smallText({}, 11, 0.6, this);
        filedUnder_->setObjectName(QStringLiteral("filedUnder"));
        column->addWidget(filedUnder_);
    }
    column->addWidget(smallText(one ? QStringLiteral("Changes Folvia's library, and what phones show after their next sync. "
                                                     "The file's own tags stay as they are until you write them in.")
                                    : QStringLiteral("Changes these songs in Folvia's library, and what phones show after their next "
                                                     "sync. Their files' own tags stay as they are until you write them in."),
                                11, 0.6, this));

    connect(&songChanges_, &SongChanges::cleanupWorkChanged, this, &TagEditor::refresh);
    // The form is shown before the load starts, so the fields appear with the tracks' values,
    // disabled, while the rest is fetched.
    showForm();
    load();
}

QLineEdit* TagEditor::field(Field field) const
{
    auto found = fields_.find(field);
    return found == fields_.end() ? nullptr : found->second;
}

void TagEditor::setTracks(std::vector<Track> tracks)
{
    auto ids = [](const std::vector<Track>& list) {
        std::vector<int64_t> out;
        for (const Track& t : list)
            out.push_back(t.id);
        return out;
    };
    // The same songs in the same order keep the edits in progress, even when other values of the
    // tracks have changed. The same songs in another order count as a new selection and start
    // afresh.
    if (ids(tracks) == ids(form_.tracks()))
        return;
    // Until the new songs' values are in, nothing of the earlier ones can be saved to them.
    form_ = TagEditorForm(std::move(tracks));
    showForm();
    load();
}

void TagEditor::load()
{
    // Example: load 1 is still running when setTracks() starts load 2. The answer to load 1 then
    // finds 1 against 2 and is ignored.
    const int generation = ++loadGeneration_;
    const std::vector<Track> tracks = form_.tracks();
    tasks::whenFinished(loader_(tracks), this, [this, generation](Loaded loaded) {
        // A load for songs shown earlier ends here, whenever it finishes.
        if (generation != loadGeneration_)
            return;
        form_.load(loaded.compilationFlags, std::move(loaded.completions));
        // Must come before the focus is set: showForm() ends in refresh(), which enables the
        // fields, and a disabled widget can't take focus.
        showForm();
        if (!form_.several()) {
            if (QLineEdit* title = field(Field::title))
                title->setFocus(Qt::OtherFocusReason);
        } else if (auto* albumArtist = qobject_cast<CompletingField*>(field(Field::albumArtist))) {
            albumArtist->focusSoon();
        }
        emit loadedValues();
    });
}

void TagEditor::buildCompilationControl()
{
    // Deleting a widget also takes it out of its layout, so the loop below finds only what is
    // left: the label and the stretch. The pointers are cleared because refresh() uses them to
    // tell which control exists.
    delete compilationBox_;
    delete compilationPicker_;
    compilationBox_ = nullptr;
    compilationPicker_ = nullptr;
    auto* layout = compilationRow_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A stretch item has no widget; deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    // The picker is for songs that differ, which shows as no original value after loading. Before
    // loading a missing value proves nothing, so the checkbox stands in. Going by the original and
    // not the draft keeps the picker in place after the user has chosen Yes or No.
    if (!form_.original().compilation && form_.loaded()) {
        auto* label = new QLabel(QStringLiteral("Compilation"), compilationRow_);
        label->setFont(pointFont(12));
        compilationPicker_ = new QComboBox(compilationRow_);
        compilationPicker_->setObjectName(QStringLiteral("compilationPicker"));
        compilationPicker_->setFont(pointFont(12));
        compilationPicker_->addItems({QStringLiteral("Mixed"), QStringLiteral("Yes"), QStringLiteral("No")});
        connect(compilationPicker_, &QComboBox::activated, this, [this](int index) {
            // Index 0 leaves the songs' values mixed, 1 is yes and 2 is no. activated fires only
            // on the user's choice, so refresh() setting the index doesn't lead back here.
            form_.setCompilation(index == 0 ? std::nullopt : std::optional<bool>(index == 1));
            refresh();
        });
        layout->addWidget(label);
        layout->addWidget(compilationPicker_);
        static_cast<QHBoxLayout*>(layout)->addStretch(1);
    } else {
        compilationBox_ = new QCheckBox(QStringLiteral("Part of a compilation"), compilationRow_);
        compilationBox_->setObjectName(QStringLiteral("compilationBox"));
        compilationBox_->setFont(pointFont(12));
        compilationBox_->setToolTip(QStringLiteral("With no album artist, a compilation's songs are filed under Various Artists"));
        // clicked, unlike toggled, isn't emitted by setChecked(), so refresh() can set the box
        // without changing the form.
        connect(compilationBox_, &QCheckBox::clicked, this, [this](bool on) {
            form_.setCompilation(on);
            refresh();
        });
        layout->addWidget(compilationBox_);
    }
}

// Puts the form's values in every field (a load, or another song's values).
void TagEditor::showForm()
{
    buildCompilationControl();
    for (const auto& [f, edit] : fields_) {
        const QString text = QString::fromStdString(form_.draft().text(f));
        if (auto* completing = qobject_cast<CompletingField*>(edit))
            completing->setValue(text);
        else if (edit->text() != text)
            edit->setText(text);
        // A placeholder shows only in an empty field, so "Mixed" gives way as soon as something is
        // typed.
        edit->setPlaceholderText(form_.isMixed(f) ? QStringLiteral("Mixed") : QString());
    }
    refresh();
}

void TagEditor::typed(Field field, const QString& text)
{
    form_.setText(field, text.toStdString());
    // The album, artist and album artist may fill the year and move a title's number.
    for (const auto& [f, edit] : fields_) {
        // The field being typed in is left alone, since setting its text would move the caret or
        // end a completion on show.
        if (f == field)
            continue;
        const QString value = QString::fromStdString(form_.draft().text(f));
        if (auto* completing = qobject_cast<CompletingField*>(edit))
            completing->setValue(value);
        else if (edit->text() != value)
            edit->setText(value);
    }
    refresh();
}

void TagEditor::refresh()
{
    // Direct children are enough, because a disabled row disables what is inside it. Cancel stays
    // enabled so the user can leave while values load. Save is among these children, so its own
    // rule at the end of this method has to run after the loop.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != cancel_)
            child->setEnabled(form_.loaded());
    }
    for (Field f : {Field::year, Field::track, Field::disc}) {
        if (QLineEdit* edit = field(f)) {
            QPalette palette = edit->palette();
            // The normal colour comes from the application's palette, because the field's own may
            // still hold the red of an earlier invalid number.
            palette.setColor(QPalette::Text, form_.numberInvalid(f) ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
            edit->setPalette(palette);
        }
    }
    if (compilationBox_)
        compilationBox_->setChecked(form_.draft().compilation.value_or(false));
    // The reverse of the picker's handler: no value selects 0, true 1 and false 2.
    if (compilationPicker_)
        compilationPicker_->setCurrentIndex(!form_.draft().compilation ? 0 : *form_.draft().compilation ? 1
                                                                                                        : 2);
    const auto note = form_.albumNote();
    albumNote_->setText(note ? QString::fromStdString(*note) : QString());
    albumNote_->setVisible(note.has_value());
    if (filedUnder_)
        filedUnder_->setText(QStringLiteral("Filed under ") + QString::fromStdString(form_.filedUnder()));
    // The form decides whether the draft can be saved, given whether a change of songs is running;
    // cleanupWorkChanged brings control back here when that changes.
    save_->setEnabled(form_.canSave(songChanges_.cleanupWork().has_value()));
}

void TagEditor::save()
{
    // Return while a change of songs runs keeps the editor open with its edits.
    if (!form_.loaded() || !form_.valid() || songChanges_.cleanupWork())
        return;
    // An edit without changes closes the editor without calling the controller. Otherwise onDone_
    // follows as soon as the edit is handed over, without waiting for a result here.
    const TagEdit edit = form_.edit();
    if (!edit.isEmpty())
        tagEdit_.editTags(form_.tracks(), edit);
    if (onDone_)
        onDone_();
}

}
