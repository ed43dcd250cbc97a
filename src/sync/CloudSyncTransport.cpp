/*
 * Gives the interface its destructor and an empty default list.
 */
#include "sync/CloudSyncTransport.h"

CloudSyncTransport::~CloudSyncTransport() = default;

QStringList CloudSyncTransport::skippedRecords() const {
    return {};
}
