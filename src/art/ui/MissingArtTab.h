#pragma once

#include "art/AlbumArtState.h"
#include "store/Records.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace folvia {

class AlbumArtPlansSheet;
class ArtController;
class NoticeBoard;
class UnavailableView;

// A square showing an album's found picture (its candidate file), or a placeholder: "?" when
// nothing was found, a picture glyph otherwise. The file is decoded off the GUI thread.
class ArtThumb : public QWidget {
    Q_OBJECT
public:
    ArtThumb(ArtController& art, AlbumSummary album, std::optional<AlbumArtState> state, int side,
             QWidget* parent = nullptr);
    const QImage& image() const { return image_; }
    void setTargeted(bool targeted);
    // The symbol drawn while there is no picture: a question mark when nothing was found.
    static QString placeholderSymbol(const std::optional<AlbumArtState>& state);

signals:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ArtController& art_;
    AlbumSummary album_;
    std::optional<AlbumArtState> state_;
    int side_;
    bool targeted_ = false;
    QImage image_;
};

// The detail pane for one album: its heading, its found picture (a drop target), what is known
// of its art, and the actions: reject or look again, choose an image, copy from its other
// songs, skip, use the found picture.
class ArtDetail : public QWidget {
    Q_OBJECT
public:
    ArtDetail(ArtController& art, NoticeBoard& notices, AlbumSummary album, std::function<void()> skip, QWidget* parent = nullptr);

    // The explanation under the picture, from the album's counts and state.
    static QString caption(const std::optional<ArtCount>& count, const std::optional<AlbumArtState>& state);
    // The cover made from a chosen image file, read and scaled as a dropped picture is; none when
    // the file is no usable picture. Any thread.
    static std::optional<QByteArray> chosenCover(const std::filesystem::path& file);
    // Runs the open panel and uses the chosen file.
    void choose();
    // Uses a chosen file: reads and scales it off the GUI thread, then hands it to the model.
    void useChosenFile(const std::filesystem::path& file);

    QPushButton* button(const QString& text) const;
    ArtThumb* thumb() const { return thumb_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ArtController& art_;
    NoticeBoard& notices_;
    AlbumSummary album_;
    ArtThumb* thumb_ = nullptr;
};

// The Missing Art tab: the albums whose songs lack embedded art as the last scan found them, and
// the selected album's detail. It scans whenever it is shown and whenever the library changes.
class MissingArtTab : public QWidget {
    Q_OBJECT
public:
    MissingArtTab(ArtController& art, NoticeBoard& notices, QWidget* parent = nullptr);

    // The list header: "Checking…" until the first scan, then "3 albums with songs missing art".
    static QString header(const std::optional<std::vector<AlbumSummary>>& albums);
    // A row's status line, by the album's state.
    static QString status(const std::optional<AlbumArtState>& state);
    // The album shown after the list changed: the same one while listed, else the one after it
    // in the old order, else the one before it, else the first.
    static std::optional<std::string> keepGoing(const std::optional<std::string>& current,
                                                const std::vector<std::string>& was,
                                                const std::vector<std::string>& now);
    // The album after `current`, the first after the last or when `current` is not listed.
    static std::optional<std::string> next(const std::optional<std::string>& current, const std::vector<std::string>& ids);

    const std::optional<std::string>& selection() const { return selection_; }
    void select(std::optional<std::string> id);
    QLabel* headerLabel() const { return header_; }
    QPushButton* lookButton() const { return look_; }
    QPushButton* useAllButton() const { return useAll_; }
    QPushButton* copyButton() const { return copy_; }
    QListWidget* list() const { return list_; }
    ArtDetail* detail() const;
    AlbumArtPlansSheet* sheet() const;
    UnavailableView* allClear() const { return allClear_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildList();
    void showDetail();
    void showSheet();
    std::vector<std::string> ids() const;

    ArtController& art_;
    NoticeBoard& notices_;
    QLabel* header_;
    QPushButton* look_;
    QPushButton* useAll_;
    QPushButton* copy_;
    QLabel* work_;
    QListWidget* list_;
    QStackedWidget* pane_;
    UnavailableView* allClear_;
    QPointer<ArtDetail> detail_;
    QPointer<AlbumArtPlansSheet> sheet_;
    std::optional<std::string> selection_;
    std::vector<std::string> shownIDs_;
    std::string detailKey_;
};

}
