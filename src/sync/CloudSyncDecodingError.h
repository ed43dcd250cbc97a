#pragma once

#include <QString>

// Why sync JSON (a journal file or a record's entry) could not be read. Its description names the
// member at fault and never quotes the data, which may hold clipboard text.
class CloudSyncDecodingError {
public:
    CloudSyncDecodingError() = default;
    explicit CloudSyncDecodingError(QString reason)
        : m_reason(std::move(reason)) {}

    // "The sync data couldn't be read: " followed by the reason.
    QString description() const;
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};
