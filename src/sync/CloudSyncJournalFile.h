#pragma once

#include "sync/CloudSyncJournal.h"
#include "sync/CloudSyncReadResult.h"

#include <QString>

#include <optional>

// The journal on disk. It holds synchronised text in clear, so its folder is the owner's alone
// (0700) and the file too (0600). Writes are whole and atomic; a write whose bytes equal the file's
// leaves the file alone.
class CloudSyncJournalFile {
public:
    explicit CloudSyncJournalFile(QString path);

    // "KestrovaSync/journal-v1.json" in the user's data folder ($XDG_DATA_HOME).
    static QString defaultPath();
    QString path() const { return m_path; }

    // A missing file reads as a new journal. Its version is not checked here.
    CloudSyncReadResult<CloudSyncJournal> read() const;

    // Creates the folder when missing, then replaces the file in one step unless it already holds
    // exactly these bytes. Answers the file system's complaint on failure.
    std::optional<QString> write(const CloudSyncJournal &journal);

    // How many writes replaced the file since this object was made.
    int replacementCount() const { return m_replacements; }

private:
    QString m_path;
    int m_replacements = 0;
};
