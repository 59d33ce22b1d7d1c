#pragma once

#include "store/Records.h"
#include "tagedit/TagCompletions.h"
#include "tagedit/TagEditorForm.h"

#include <QFuture>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace folvia {

class CompletingField;
class SongChanges;
class TagEditController;

// The tag editor of the info pane, for one song or several: it loads the songs' values, lets
// the user change them with completions from the library, and on Save hands the edit to the
// model, which changes the library and re-files the songs' copies. The files' own tags stay.
class TagEditor : public QWidget {
    Q_OBJECT
public:
    // What a load brings: the songs' compilation flags, in order, and the library's completions.
    struct Loaded {
        std::vector<bool> compilationFlags;
        TagCompletions completions;
    };
    using Load = std::function<QFuture<Loaded>(const std::vector<Track>& tracks)>;

    // `loader` reads from the controller when empty.
    TagEditor(TagEditController& tagEdit, SongChanges& songChanges, std::vector<Track> tracks, std::function<void()> onDone, QWidget* parent = nullptr,
              Load loader = {});

    // Other songs: their values are loaded afresh, and until then nothing can be saved.
    void setTracks(std::vector<Track> tracks);

    const TagEditorForm& form() const { return form_; }
    // Save's action (also Return in a plain field).
    void save();

    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLineEdit* field(TagEditorForm::Field field) const;
    QLabel* albumNoteLabel() const { return albumNote_; }
    QLabel* filedUnderLabel() const { return filedUnder_; }
    QCheckBox* compilationBox() const { return compilationBox_; }
    QComboBox* compilationPicker() const { return compilationPicker_; }

signals:
    // After each load has put its values in the fields.
    void loadedValues();

private:
    void load();
    void showForm();
    void refresh();
    void typed(TagEditorForm::Field field, const QString& text);
    void buildCompilationControl();

    TagEditController& tagEdit_;
    SongChanges& songChanges_;
    std::function<void()> onDone_;
    Load loader_;
    TagEditorForm form_;
    int loadGeneration_ = 0;

    QPushButton* save_;
    QPushButton* cancel_;
    std::map<TagEditorForm::Field, QLineEdit*> fields_;
    QWidget* compilationRow_;
    QCheckBox* compilationBox_ = nullptr;
    QComboBox* compilationPicker_ = nullptr;
    QLabel* albumNote_;
    QLabel* filedUnder_ = nullptr;
};

}
