#pragma once

#include "platform/cloud/CloudDatabaseError.h"
#include "sync/CloudSyncDecodingError.h"
#include "sync/CloudSyncError.h"

#include <QString>

#include <variant>

// Why a sync operation failed: an error the sync subsystem raises itself, an error of the record
// database passed on unchanged, or a record whose JSON could not be read.
class CloudSyncFailure {
public:
    CloudSyncFailure() = default;
    CloudSyncFailure(CloudSyncError error)
        : m_failure(error) {}
    CloudSyncFailure(platform::CloudDatabaseError error)
        : m_failure(std::move(error)) {}
    CloudSyncFailure(CloudSyncDecodingError error)
        : m_failure(std::move(error)) {}

    // Each is null unless the failure is of that kind.
    const CloudSyncError *syncError() const { return std::get_if<CloudSyncError>(&m_failure); }
    const platform::CloudDatabaseError *databaseError() const {
        return std::get_if<platform::CloudDatabaseError>(&m_failure);
    }
    const CloudSyncDecodingError *decodingError() const {
        return std::get_if<CloudSyncDecodingError>(&m_failure);
    }

    // Whether this is the database's refusal of a save whose record changed meanwhile.
    bool isServerRecordChanged() const;
    // The error's own full-sentence description.
    QString description() const;

private:
    std::variant<platform::CloudDatabaseError, CloudSyncError, CloudSyncDecodingError> m_failure;
};
