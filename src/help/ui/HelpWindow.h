#pragma once

#include <QWidget>

namespace folvia {

class HelpState;
class HelpView;

// The help window: 940×680 by default, at least 720×440, showing the topic `help` names. Made
// on first request and never opened at launch; asking for it again brings it forward.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(HelpState* help, QWidget* parent = nullptr);

    HelpView* view() const { return view_; }

private:
    HelpView* view_;
};

}
