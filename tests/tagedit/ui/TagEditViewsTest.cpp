/*
 * Drives the tag editing widgets with simulated keys and clicks, then checks the texts, button
 * states and controller state that result. The editor tests pass in a loader whose futures stay
 * open until the test answers them, so a test decides when, and in what order, loaded values
 * arrive. Work that finishes later is picked up by running the event loop, through settle for
 * events already posted and waitUntil for results that take time. Tests that save or write tags
 * end by waiting for the model's background work, so that it doesn't outlive the fixture.
 */
#include "tagedit/ui/CompletingField.h"
#include "app/NoticeBoard.h"
#include "app/SongChanges.h"
#include "app/library/LibraryController.h"
#include "app/cleanup/CleanupController.h"
#include "tagedit/ui/FileTagsNote.h"
#include "tagedit/ui/TagEditor.h"
#include "tagedit/ui/TagWriteSheet.h"

#include "app/AppTestSupport.h"
#include "app/tagedit/TagEditController.h"
#include "store/LibraryStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace folvia;
using folvia::test::waitUntil;
using Field = TagEditorForm::Field;

namespace {

// Handles the events pending now and returns; it doesn't wait for anything another thread has
// still to post.
void settle() { QCoreApplication::processEvents(); }

// The group artist repeats the artist, so a song counts as filed under its own artist. Without a
// year argument the song has none, which differs from any year another song has.
Track song(int64_t id, const std::string& title, const std::string& artist, const std::string& album, std::optional<int> year = {})
{
    return Track{.id = id, .title = title, .artist = artist, .album = album, .groupArtist = artist, .year = year};
}

// Loads the editor is given, answered when the test says.
struct Loads {
    // One promise for each load asked for, in the order of the calls; answer takes the index. They
    // are kept alive here because a QPromise destroyed before it finishes cancels its future.
    std::vector<std::shared_ptr<QPromise<TagEditor::Loaded>>> waiting;
    // The function returned captures this, so a Loads has to outlive the editor holding it. The
    // tests declare it before the editor or the window that owns the editor.
    TagEditor::Load load()
    {
        return [this](const std::vector<Track>&) {
            auto promise = std::make_shared<QPromise<TagEditor::Loaded>>();
            // Started but without a result, the future looks like a load still in progress.
            promise->start();
            waiting.push_back(promise);
            return promise->future();
        };
    }
    // Finishes load number `which`, counted from 0, with one false flag for each of `songs` and
    // completions built from `rows`. An index that was never asked for throws from at().
    void answer(size_t which, size_t songs, std::vector<TagCompletions::Row> rows = {})
    {
        waiting.at(which)->addResult(TagEditor::Loaded{std::vector<bool>(songs, false), TagCompletions(std::move(rows))});
        waiting.at(which)->finish();
        settle();
    }
};

// Counts the Escape key presses that reach a widget.
struct EscapeCounter : QObject {
    // Refers to the test's own variable, which must live as long as the filter does.
    int& escapes;
    EscapeCounter(QWidget* widget, int& count) : escapes(count) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt offers a key as ShortcutOverride before KeyPress. Only the second is counted, so one
        // press adds one, and a press that a shortcut takes adds nothing.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++escapes;
        // False passes the event on, so counting doesn't change what the widget does with the key.
        return false;
    }
};

}

// Follows one field through typing, taking and dropping a completion. text() is what is on show,
// while value() is what the field stands for: after "be" the text is "beyoncé" and the value
// "Beyoncé".
TEST(CompletingField, ProposesTheRestOfANameAndTakesOrDropsIt)
{
    CompletingField field;
    field.setComplete([](const QString& typed) -> std::optional<QString> {
        // The second condition also accepts text that doesn't begin the name, such as "beey",
        // which the check for typing in the middle relies on.
        if (QStringLiteral("Beyonc\u00E9").startsWith(typed, Qt::CaseInsensitive) || typed.startsWith(QStringLiteral("be")))
            return QStringLiteral("Beyonc\u00E9");
        return std::nullopt;
    });
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("be"));
    settle();
    // The two typed letters keep their own case and only the rest is added: "be" + "yoncé".
    EXPECT_EQ(field.text(), QStringLiteral("beyonc\u00E9").left(2) + QStringLiteral("yonc\u00E9"));
    // Just the added rest is selected, so the next key typed replaces it.
    EXPECT_EQ(field.selectedText(), QStringLiteral("yonc\u00E9"));
    EXPECT_EQ(field.value(), QStringLiteral("Beyonc\u00E9"));

    // Backspace takes the rest away and proposes nothing.
    QTest::keyClick(&field, Qt::Key_Backspace);
    settle();
    // "be" is the same text that was completed a moment ago, so this holds only because deleting
    // doesn't lead to a new proposal.
    EXPECT_EQ(field.text(), QStringLiteral("be"));
    EXPECT_EQ(field.value(), QStringLiteral("be"));
    EXPECT_FALSE(field.completing());

    // Right takes it, in the name's own spelling.
    QTest::keyClicks(&field, QStringLiteral("y"));
    settle();
    // Without a completion Right would merely move the cursor, so the checks after it would mean
    // nothing.
    ASSERT_TRUE(field.completing());
    QTest::keyClick(&field, Qt::Key_Right);
    EXPECT_EQ(field.text(), QStringLiteral("Beyonc\u00E9"));
    // The cursor stands after the last of the 7 characters.
    EXPECT_EQ(field.cursorPosition(), 7);

    // Escape gives back exactly what was typed.
    field.setValue(QString());
    QTest::keyClicks(&field, QStringLiteral("bey"));
    settle();
    ASSERT_TRUE(field.completing());
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(field.text(), QStringLiteral("bey"));
    EXPECT_EQ(field.value(), QStringLiteral("bey"));

    // Typing in the middle proposes nothing; a value from the host ends a completion.
    field.setCursorPosition(1);
    // Makes "beey" out of "bey". The completer above would answer that with the name, so it is the
    // cursor's place that keeps the field from proposing.
    QTest::keyClicks(&field, QStringLiteral("e"));
    settle();
    EXPECT_FALSE(field.completing());
    field.setValue(QStringLiteral("Other"));
    EXPECT_EQ(field.text(), QStringLiteral("Other"));
}

// The two songs share the album but differ in artist, and only one has a year. Shared values fill
// their fields; the others stay empty with a placeholder, so an untouched field can be told from
// one that was edited.
TEST(TagEditor, SeveralSongsShowWhatTheyShareAndMarkTheRestMixed)
{
    folvia::test::ModelFixture fixture;
    Loads loads;
    bool done = false;
    TagEditor editor(
        fixture.model->tagEditController(), fixture.model->songChanges(), {song(1, "A", "Ann", "Blue", 1990), song(2, "B", "Bob", "Blue")}, [&] { done = true; }, nullptr,
        loads.load());
    // With more than one song the editor has no field at all for title and track, so callers must
    // expect null here.
    EXPECT_EQ(editor.field(Field::title), nullptr);
    EXPECT_EQ(editor.field(Field::track), nullptr);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    loads.answer(0, 2);
    EXPECT_EQ(editor.field(Field::album)->text(), QStringLiteral("Blue"));
    EXPECT_EQ(editor.field(Field::artist)->text(), QString());
    EXPECT_EQ(editor.field(Field::artist)->placeholderText(), QStringLiteral("Mixed"));
    // A year that only one song has counts as a difference too: 1990 against none.
    EXPECT_EQ(editor.field(Field::year)->placeholderText(), QStringLiteral("Mixed"));
    // The values are in, but nothing is edited yet, so there is nothing to save.
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    ASSERT_NE(editor.compilationBox(), nullptr);

    QTest::keyClicks(editor.field(Field::genre), QStringLiteral("Jazz"));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.saveButton()->click();
    EXPECT_TRUE(done);
    // Read right after the click, with no events run in between: the save has already announced
    // itself when click() returns.
    EXPECT_EQ(fixture.model->songChanges().cleanupWork(), QStringLiteral("Saving 2 songs\u2026"));
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({fixture.model.get()}));
}

// Return in a plain field while a change of songs runs leaves the editor open with its edits.
TEST(TagEditor, ReturnWhileAChangeRunsKeepsTheEdits)
{
    folvia::test::ModelFixture fixture;
    Loads loads;
    bool done = false;
    TagEditor editor(
        fixture.model->tagEditController(), fixture.model->songChanges(), {song(1, "Song", "Ann", "Blue")}, [&] { done = true; }, nullptr, loads.load());
    loads.answer(0, 1);
    QTest::keyClicks(editor.field(Field::year), QStringLiteral("1999"));
    // No merge runs here. Setting this text is enough to mark a change as running, and nullopt
    // below ends it.
    fixture.model->songChanges().setCleanupWork(QStringLiteral("Merging\u2026"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // Return comes in through the field and not the button, so the button being disabled doesn't
    // settle what happens here.
    QTest::keyClick(editor.field(Field::year), Qt::Key_Return);
    EXPECT_FALSE(done);
    EXPECT_EQ(editor.field(Field::year)->text(), QStringLiteral("1999"));

    fixture.model->songChanges().setCleanupWork(std::nullopt);
    // The button comes back without another key press, as the year typed earlier is still an
    // unsaved edit.
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    // With nothing running, Return saves and closes.
    QTest::keyClick(editor.field(Field::year), Qt::Key_Return);
    EXPECT_TRUE(done);
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({fixture.model.get()}));
}

// A load for songs shown earlier that ends late never shows, and nothing is saved before the
// current songs' values are in.
TEST(TagEditor, ALateLoadForEarlierSongsIsDropped)
{
    folvia::test::ModelFixture fixture;
    Loads loads;
    TagEditor editor(fixture.model->tagEditController(), fixture.model->songChanges(), {song(1, "First", "Ann", "Blue")}, {}, nullptr, loads.load());
    loads.answer(0, 1);
    EXPECT_EQ(editor.field(Field::title)->text(), QStringLiteral("First"));

    // Leaves load 1 waiting for "Second"; the next call adds load 2 for "Third".
    editor.setTracks({song(2, "Second", "Bob", "Green")});
    editor.setTracks({song(3, "Third", "Cleo", "Red")});
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_FALSE(editor.field(Field::title)->isEnabled());
    // The current songs are answered first and the outdated load last, the order in which a late
    // answer could overwrite the right values.
    loads.answer(2, 1);
    loads.answer(1, 1);
    EXPECT_EQ(editor.field(Field::title)->text(), QStringLiteral("Third"));
    EXPECT_EQ(editor.field(Field::artist)->text(), QStringLiteral("Cleo"));
    // The form's songs and starting values have to change along with the visible text, since edits
    // are made against them.
    EXPECT_EQ(editor.form().tracks().at(0).id, 3);
    EXPECT_EQ(editor.form().original().title, "Third");
}

// Escape through the window's shortcuts, as a key press reaches the focused widget: a
// completion on show takes it and gives back what was typed, keeping the edit; elsewhere in
// the editor it cancels; in another field of the window it is that field's own.
TEST(TagEditor, EscapeBelongsToTheFocusedField)
{
    folvia::test::ModelFixture fixture;
    Loads loads;
    int cancelled = 0;
    // Declared after the fixture and the loads, so that the editor it owns is destroyed before the
    // things it refers to.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    int searchEscapes = 0;
    EscapeCounter counter(search, searchEscapes);
    auto* editor = new TagEditor(
        fixture.model->tagEditController(), fixture.model->songChanges(), {song(1, "Song", "Ann", "Blue")}, [&] { ++cancelled; }, &window, loads.load());
    column->addWidget(search);
    column->addWidget(editor);
    // This row supplies the genre that "j" is completed to below.
    loads.answer(0, 1, {{"Ann", "", "Blue", "Jazz", {}, 1}});
    window.show();
    window.activateWindow();
    // Only an active window has a focus widget, and the presses below are sent to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // An ASSERT in here leaves the lambda alone, so after a failure the loop still goes on to its
    // own checks.
    auto escapeIn = [&](QWidget* widget) {
        widget->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), widget);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };
    // The cast is unchecked and is right only for a field that completes, as the genre's does.
    auto* genre = static_cast<CompletingField*>(editor->field(Field::genre));
    genre->setFocus();
    QTest::keyClicks(genre, QStringLiteral("j"));
    ASSERT_TRUE(waitUntil([&] { return genre->completing(); }));
    ASSERT_EQ(genre->text(), QStringLiteral("jazz"));

    // The numbers are running totals, so the order of the rows matters. The first Escape only ends
    // the completion, which the third row needs gone: cancels go 0, 0, 1, 2. The callback just
    // counts, so the editor stays usable after a cancel.
    const struct {
        const char* name;
        QWidget* focus;
        int cancels;
        int searchEscapes;
    } cases[] = {
        {"completion on show", genre, 0, 0},
        {"another field of the window", search, 0, 1},
        {"completing field without a completion", genre, 1, 1},
        {"plain field", editor->field(Field::year), 2, 1},
    };
    for (const auto& c : cases) {
        escapeIn(c.focus);
        EXPECT_EQ(cancelled, c.cancels) << c.name;
        EXPECT_EQ(searchEscapes, c.searchEscapes) << c.name;
        EXPECT_EQ(genre->text(), QStringLiteral("j")) << c.name;
        // The draft must hold the typed "j" and not the proposed "Jazz".
        EXPECT_EQ(editor->form().draft().genre, "j") << c.name;
    }
}

// A number at the front of the title moves to the track field once an album is typed: "05 Intro"
// becomes "Intro" and "5", without the leading zero. The label then follows the compilation box
// and the artist.
TEST(TagEditor, OneSongGivenAnAlbumMovesItsNumberAndSaysWhereItIsFiled)
{
    folvia::test::ModelFixture fixture;
    Loads loads;
    TagEditor editor(fixture.model->tagEditController(), fixture.model->songChanges(), {song(1, "05 Intro", "Ann", "")}, {}, nullptr, loads.load());
    loads.answer(0, 1, {{"Ann", "", "Known", "", 1999, 3}});
    EXPECT_EQ(editor.filedUnderLabel()->text(), QStringLiteral("Filed under Ann"));
    QTest::keyClicks(editor.field(Field::album), QStringLiteral("X"));
    EXPECT_EQ(editor.field(Field::title)->text(), QStringLiteral("Intro"));
    EXPECT_EQ(editor.field(Field::track)->text(), QStringLiteral("5"));
    editor.compilationBox()->click();
    QTest::keyClicks(editor.field(Field::artist), QString());
    editor.field(Field::artist)->clear();
    // clear() emits textChanged but not textEdited, so the signal for an edit by the user is sent
    // by hand.
    emit editor.field(Field::artist)->textEdited(QString());
    EXPECT_EQ(editor.filedUnderLabel()->text(), QStringLiteral("Filed under Various Artists"));
}

TEST(TagWriteSheet, ShowsThePlanAndHandsItOver)
{
    folvia::test::ModelFixture fixture;
    LibraryModel& model = *fixture.model;
    TagWritePlan plan = TagWritePlan::make("3 songs");
    plan.checked = 3;
    for (int i = 0; i < 2; ++i)
        plan.writes.push_back({Track{.id = i + 1, .title = "Song " + std::to_string(i), .size = 2000}, TagChanges{.title = "x"}});
    plan.missing = 1;
    // 2000 bytes to write against 10 free keep the write button disabled until the free space is
    // unknown.
    plan.rewrittenBytes = 2000;
    plan.freeBytes = 10;
    // The controller holds the plan as well as the sheet, because closing the sheet is checked by
    // the controller's plan being gone.
    model.tagEditController().setTagWritePlan(plan);

    TagWriteSheet sheet(model.tagEditController(), model.libraryController(), plan);
    const QStringList texts = sheet.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Write Folvia's names into 2 files?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Of 3 songs, 2 songs have tags that differ from Folvia's library; the rest already agree.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 song couldn't be found in Folvia's folder, and are left out.")));
    EXPECT_EQ(sheet.writeButton()->text(), QStringLiteral("Write 2 Files"));
    EXPECT_FALSE(sheet.writeButton()->isEnabled());
    // One title label for each planned write; the missing song gets none.
    EXPECT_EQ(sheet.changesList()->findChildren<QLabel*>(QStringLiteral("changeTitle")).size(), 2);

    sheet.cancelButton()->click();
    EXPECT_FALSE(model.tagEditController().tagWritePlan().has_value());

    // A volume that doesn't tell its free space blocks nothing.
    plan.freeBytes = std::nullopt;
    // Cancelling cleared the plan, so it has to be set again for the second sheet.
    model.tagEditController().setTagWritePlan(plan);
    TagWriteSheet unknown(model.tagEditController(), model.libraryController(), plan);
    EXPECT_TRUE(unknown.writeButton()->isEnabled());
    EXPECT_TRUE(unknown.texts().contains(QStringLiteral("Folvia can't tell how much space is free there; make sure there's room.")));
    unknown.writeButton()->click();
    EXPECT_FALSE(model.tagEditController().tagWritePlan().has_value());
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({fixture.model.get()}));
}

// Goes from a real file that disagrees with its library row, through the plan and the write, to a
// note that hides itself. The file has another title and no year, while artist and album match, so
// only Title and Year are named.
TEST(FileTagsNote, SaysWhatTheFileHoldsOtherwise)
{
    folvia::test::ModelFixture fixture;
    LibraryModel& model = *fixture.model;
    const auto file = fixture.dir / "music/Ann/Blue/Song.mp3";
    std::filesystem::create_directories(file.parent_path());
    folvia::test::makeAudio(file, 0.3, {"-metadata", "title=Other", "-metadata", "artist=Ann", "-metadata", "album=Blue"});
    LibraryStore::NewTrack row;
    row.audioID = "a";
    // Relative to the music folder, and has to name the file made above.
    row.storePath = "Ann/Blue/Song.mp3";
    row.tags.title = "Song";
    row.tags.artist = "Ann";
    row.tags.album = "Blue";
    row.tags.year = 1999;
    row.groupArtist = "Ann";
    const int64_t id = model.libraryController().store()->insert(row, LibraryStore::SourceRecord{});
    const Track track = model.libraryController().store()->tracks({id}).at(0);

    QWidget host;
    auto* note = new FileTagsNote(model.tagEditController(), model.noticeBoard(), track, &host);
    // The state stays empty until the file's tags have been read.
    ASSERT_TRUE(waitUntil([&] { return note->state().has_value(); }));
    EXPECT_EQ(note->state()->kind, FileTags::Kind::needs);
    EXPECT_EQ(note->text()->text(), QStringLiteral("The file's own tags differ: Title and Year. Phones show Folvia's."));
    EXPECT_TRUE(note->writeButton()->isEnabled());
    model.tagEditController().setTagWriting(TagEditController::TagWriting{false, 0, 1});
    EXPECT_FALSE(note->writeButton()->isEnabled());
    model.tagEditController().setTagWriting(std::nullopt);

    note->writeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model.tagEditController().tagWritePlan().has_value(); }));
    // No sheet is open in this test, so the plan is confirmed directly.
    model.tagEditController().confirmTagWrite(*model.tagEditController().tagWritePlan());
    // The note has to notice the write by itself. Its state is checked for being empty before it
    // is read.
    ASSERT_TRUE(waitUntil([&] { return note->state() && note->state()->kind == FileTags::Kind::agrees; }));
    // The host is never shown, so isVisible() would be false in any case; isVisibleTo tells
    // whether the note itself is hidden.
    EXPECT_FALSE(note->isVisibleTo(&host));
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({fixture.model.get()}));
}
