#pragma once

#include <QObject>
#include <QString>

namespace folvia {

// Which help topic the help window shows. The app has one, made with the topic "glance" and kept
// for its whole run, so the Help menu, the window's topic list, a page's "See Also" links and
// any page that offers help all choose topics the same way: set the topic, then ask for the
// window. GUI thread only.
class HelpState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)
public:
    explicit HelpState(QObject* parent = nullptr);

    // The id of the topic to show; an id that names no topic is kept (the window shows an empty
    // page for it).
    QString topic() const { return topic_; }
    // Storing the topic already shown tells no one.
    void setTopic(const QString& id);

    // Sets the topic, then asks for the help window (opened, or brought to the front).
    void show(const QString& id);

signals:
    void topicChanged(const QString& topic);
    void windowRequested();

private:
    QString topic_ = QStringLiteral("glance");
};

}
