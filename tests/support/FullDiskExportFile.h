#pragma once

#include "transfer/ExportTempFile.h"

// An export file on a disk with room for so many bytes. The write that reaches the limit is cut
// short, as the system cuts a write that fills the disk (the short count comes without a reason);
// every write after it goes to a device that has no space left, so the system itself fails it
// (ENOSPC) and names why.
class FullDiskExportFile : public ExportTempFile {
public:
    FullDiskExportFile(const QString &path, qint64 room);

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    qint64 m_room;
    bool m_full = false;
};
