#pragma once

#include "model/Item.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

// The note texts typed for items whose save has not succeeded, in memory only. One object per
// dashboard, shared by every details pane, so an unsaved note survives selecting another item.
class DetailsNoteDrafts : public QObject {
    Q_OBJECT
public:
    using Save = std::function<bool()>;

    explicit DetailsNoteDrafts(QObject *parent = nullptr)
        : QObject(parent) {}

    // The unsaved text, else the stored note, else empty.
    QString text(const Item &item) const;
    bool hasUnsavedNote(const Item &item) const { return m_unsaved.contains(item.id()); }

    // Keeps the text as unsaved, sets the note (absent when empty, not trimmed), recounts the
    // stored bytes and saves; the unsaved entry goes once the save succeeds. Answers the save's result.
    bool commit(const QString &text, Item &item, const Save &save);

Q_SIGNALS:
    void changed(const QUuid &itemId);

private:
    QHash<QUuid, QString> m_unsaved;
};
