/*
 * Works out the most an entry can take besides its payload.
 */
#include "sync/CloudSyncEntrySize.h"

#include "sync/CloudSyncRecordKey.h"

#include <QByteArrayView>
#include <QUuid>

qsizetype CloudSyncEntrySize::largestEnvelope() {
    // {"key":"collection-<36>","payload":,"modifiedAt":<date>,"revision":"<36>"}; a shortest
    // round-trip double takes at most 24 characters ("-1.2345678901234567e-308").
    static const qsizetype size = [] {
        const QString longestKey = CloudSyncRecordKey::collectionKey(QUuid());
        // 49 fixed characters, a 47-character key, 24 and 36 make 156, which leaves payloadRoom()
        // 899,843 bytes.
        return qsizetype(
            QByteArrayView("{\"key\":\"\",\"payload\":,\"modifiedAt\":,\"revision\":\"\"}").size() +
            longestKey.size() + 24 + 36);
    }();
    return size;
}
