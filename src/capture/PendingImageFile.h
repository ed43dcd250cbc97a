#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The image bytes of a copy that waits for the user's answer, kept on disk rather than in memory
// for as long as the question is open. The file is readable by its owner only and is removed
// when the last holder lets go, whatever the answer.
class PendingImageFile {
public:
    // Nothing when the folder cannot be created or written.
    static std::shared_ptr<PendingImageFile> create(const QString &folder, const QByteArray &bytes);
    ~PendingImageFile();
    PendingImageFile(const PendingImageFile &) = delete;
    PendingImageFile &operator=(const PendingImageFile &) = delete;

    QString path() const { return m_path; }
    // Nothing when the file has gone or cannot be read.
    std::optional<QByteArray> read() const;

private:
    explicit PendingImageFile(QString path);

    QString m_path;
};
