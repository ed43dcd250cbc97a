#pragma once

#include <QMetaType>
#include <QUuid>
#include <QVector>

// What one successful save wrote: enough for a live list to update itself without a new fetch.
struct ModelChanges {
    struct Entry {
        int entity = 0;
        qint64 key = 0; // row key
        QUuid id;       // the object's "id" attribute, when its entity has one
    };

    QVector<Entry> inserted;
    QVector<Entry> updated;
    QVector<Entry> deleted;
    // Another connection of this process committed these changes and nothing else: a cache kept in
    // step with didSave may take the store's newer data version as explained by them.
    bool explainsNewerVersion = false;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

Q_DECLARE_METATYPE(ModelChanges)
