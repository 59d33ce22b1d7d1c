#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QStackedWidget;

namespace folvia {

class CoverPlaceholder;
class LibraryModel;
class MacPlayer;
class ScopePanel;
class SpectrumMeter;

// The full-size Now Playing page: cover and spectrum meter side by side, the song's names in
// large type, and the oscilloscope across the rest. Every size follows the page's size;
// Escape goes back to the library.
class NowPlayingLarge : public QWidget {
    Q_OBJECT
public:
    struct Sizes {
        double cover = 0;
        double meter = 0;  // the meter's height; it is three times as wide
        bool operator==(const Sizes&) const = default;
    };
    static Sizes sizes(double width, double height);

    NowPlayingLarge(LibraryModel* model, MacPlayer* player, QWidget* parent = nullptr);

    SpectrumMeter* meter() const { return meter_; }
    ScopePanel* scope() const { return scope_; }
    QStringList nameLines() const;
    QWidget* cover() const { return artwork_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applySizes();

    LibraryModel* model_;
    MacPlayer* player_;
    QStackedWidget* coverStack_;
    CoverPlaceholder* placeholder_;
    QWidget* artwork_ = nullptr;
    std::string artworkKey_;
    int coverSide_ = 0;
    QLabel* title_;
    QLabel* album_;
    QLabel* artist_;
    SpectrumMeter* meter_;
    ScopePanel* scope_;
};

}
