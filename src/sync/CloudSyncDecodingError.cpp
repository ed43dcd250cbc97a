/*
 * Puts a fixed opening before the stored reason, otherwise unchanged.
 */
#include "sync/CloudSyncDecodingError.h"

QString CloudSyncDecodingError::description() const {
    return QStringLiteral("The sync data couldn't be read: %1").arg(m_reason);
}
