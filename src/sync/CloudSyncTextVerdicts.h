#pragma once

#include "model/Item.h"
#include "sync/CloudSyncPayload.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Whether texts are sensitive, remembered for the texts met in this pass and the last: scanning
// every text of a large history again is most of a pass's local work. A value (its tables are
// implicitly shared), so that a pass can take a copy to another thread and hand it back.
class CloudSyncTextVerdicts {
public:
    // A new pass: verdicts of texts not met again are forgotten after one pass without them.
    void startPass();

    bool isSensitive(const std::optional<QString> &text);
    // CloudSyncPayload::isSynchronisable, with remembered verdicts.
    bool isSynchronisable(const CloudSyncPayload &payload);

    // The texts of these items (those a snapshot would read) that have no verdict yet, each once.
    QList<QString> unjudged(const QList<ItemPtr> &items) const;
    // Whether each text is sensitive. Any thread; the texts are scanned on all cores at once.
    static QList<bool> judge(const QList<QString> &texts);
    void remember(const QList<QString> &texts, const QList<bool> &sensitive);

private:
    // The keys share their data with the store's objects and the snapshot, so they cost little
    // beyond the table.
    QHash<QString, bool> m_current;
    QHash<QString, bool> m_previous;
};
