#pragma once

#include "settings/SettingsSearchRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// The controls, rows and headings of one settings page that a search result can point to, each
// under the title the search index uses. A marked widget carries the scroll id
// "settings-target-<title>" as its object name.
class SettingsSearchTargets : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        ordinary, // a control that takes the keyboard focus when revealed
        readOnly, // a heading or text: focusable only while a request names it
        native,   // a pop-up picker: made focused once per request
    };
    struct Target {
        QPointer<QWidget> widget;
        QString title;
        Kind kind = Kind::ordinary;
    };

    explicit SettingsSearchTargets(QObject *parent = nullptr);

    // Marks the widget. An empty title marks a target that never reveals.
    QWidget *mark(QWidget *widget, const QString &title, Kind kind = Kind::ordinary);

    const QList<Target> &all() const { return m_targets; }
    // The live targets marked with exactly this title; none for an empty title.
    QList<Target> matching(const QString &title) const;
    // The first live target whose scroll id is this.
    QWidget *scrollTarget(const QString &scrollId) const;

    // A read-only target may take the focus only while the request names it.
    void followRequest(const std::optional<SettingsSearchRequest> &request);
    // Moves the keyboard and accessibility focus to each target of the request in turn; a native
    // control takes it once per request id, and only while it is enabled and shown.
    void focusTargets(const SettingsSearchRequest &request);

private:
    QList<Target> m_targets;
    QUuid m_nativeFocusRequest;
};
