#pragma once

#include <QString>
#include <QTemporaryFile>

#include <optional>

// An export as it is written: a hidden file beside the chosen name, renamed over that name once
// complete and on the disk, and removed otherwise. The rename replaces whatever the name is, a
// symbolic link included, and never writes through a link into the file it points to.
class ExportTempFile : public QTemporaryFile {
public:
    explicit ExportTempFile(const QString &path);

    // Unbuffered: the export buffers its own writes, and a failure shows at the write that met it.
    bool open();
    // Puts the complete file in the chosen place; why not, when it could not.
    std::optional<QString> commit();

private:
    QString m_path;
};
