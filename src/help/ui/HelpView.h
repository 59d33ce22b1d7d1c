#pragma once

#include <QWidget>

class QLineEdit;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace folvia {

class HelpPageView;
class HelpState;
class UnavailableView;

// The help window's content: beside the page of the shown topic, the topics listed under their
// groups' titles, filtered by the "Search Help" field. Choosing a row shows its topic; the
// search and the filter stay as they are when the topic changes elsewhere (the menu, a link),
// so the shown topic may have no row, and then none is highlighted.
class HelpView : public QWidget {
    Q_OBJECT
public:
    explicit HelpView(HelpState* help, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QTreeWidget* topicList() const { return list_; }
    UnavailableView* noResults() const { return noResults_; }
    // The page shown, or null when the shown id names no topic.
    HelpPageView* page() const { return page_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillList();
    void highlightTopic();
    void showTopic();
    void placeNoResults();

    HelpState* help_;
    QSplitter* columns_;
    QLineEdit* search_;
    QTreeWidget* list_;
    UnavailableView* noResults_;
    QVBoxLayout* detail_;
    HelpPageView* page_ = nullptr;
};

}
