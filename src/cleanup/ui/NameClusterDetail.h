#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/NameCluster.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace folvia {

class Choice;
class DetailHeading;
class TypedChoice;

// The detail of one name written several ways: the spellings with their songs and why each
// matched, the spelling to keep (a listed one or a typed one), the options, how many songs will
// change, and the actions: declare them different, skip, or merge.
class NameClusterDetail : public QWidget {
    Q_OBJECT
public:
    enum class Kind { artist,
                      album };

    NameClusterDetail(const CleanupViewUses& uses, NameCluster cluster, Kind kind, std::function<void()> skip,
                      QWidget* parent = nullptr);

    // The spelling chosen: the typed one trimmed of horizontal blanks, or the listed one.
    QString chosen() const;
    // The songs the merge changes: those of every spelling other than the chosen one.
    int64_t changing() const;
    // One key per pair of spellings, for dismissing the cluster.
    static std::vector<std::string> dismissKeys(const NameCluster& cluster, Kind kind);

    void merge();
    void dismiss();

    DetailHeading* heading() const { return heading_; }
    const std::vector<Choice*>& choices() const { return choices_; }
    Choice* customChoice() const;
    QLineEdit* customField() const;
    QCheckBox* albumArtistTooBox() const { return albumArtistToo_; }
    QCheckBox* saveRulesBox() const { return saveRules_; }
    QLabel* explanation() const { return explanation_; }
    QPushButton* mergeButton() const { return merge_; }
    QPushButton* dismissButton() const
    {
        return button(kind_ == Kind::artist ? QStringLiteral("Not the Same Artist") : QStringLiteral("Not the Same Album"));
    }
    QPushButton* skipButton() const { return button(QStringLiteral("Skip")); }
    // The text of the "Why it matched" cell of spelling `index`.
    QString reasonText(int index) const;

private:
    void refresh();
    QPushButton* button(const QString& text) const;

    CleanupViewUses uses_;
    NameCluster cluster_;
    Kind kind_;
    QString keep_;
    bool usingCustom_ = false;
    DetailHeading* heading_;
    std::vector<Choice*> choices_;
    std::vector<QLabel*> names_;
    std::vector<QLabel*> reasons_;
    TypedChoice* typed_;
    QCheckBox* albumArtistToo_ = nullptr;
    QCheckBox* saveRules_;
    QLabel* explanation_;
    QPushButton* merge_;
};

}
