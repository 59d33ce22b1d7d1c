#pragma once

#include "app/cleanup/CleanupController.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace folvia {

// The bar under a Clear Winners list: a summary and the button that fixes all it lists at
// once, which give way to a progress bar and its words while the fix runs.
class FixBar : public QWidget {
    Q_OBJECT
public:
    explicit FixBar(QWidget* parent = nullptr);

    QLabel* summary() const { return summary_; }
    QPushButton* button() const { return button_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* progressLabel() const { return progressText_; }
    // Puts `option` between the summary and the button.
    void addOption(QWidget* option);
    // While a fix runs, how far it got ("Setting 3 of 12…" for `verb` "Setting"); otherwise
    // the summary and the button.
    void showProgress(const std::optional<CleanupController::CleanupProgress>& progress, const QString& verb);

private:
    QWidget* idle_;
    QWidget* busy_;
    QLabel* summary_;
    QPushButton* button_;
    QProgressBar* progress_;
    QLabel* progressText_;
};

}
