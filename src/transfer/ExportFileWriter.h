#pragma once

#include "transfer/ExportedClipboardItem.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Writes the export file a record at a time, as other copies of Kestrova read it: one JSON array
// of item objects, pretty-printed (two spaces per level, one member per line, " : " after a key),
// each object's keys in ascending order, absent values left out, ids in upper case, dates in UTC
// to the second with "Z", images as standard one-line Base64, and every forward slash escaped.
// Large values are encoded a piece at a time, so that memory holds one item's values at most.
class ExportFileWriter {
public:
    explicit ExportFileWriter(QIODevice &device);

    bool begin();
    bool write(const ExportedClipboardItem &record);
    // Closes the array; an empty history gives "[]".
    bool finish();
    // Why the device refused a write.
    QString errorString() const;

    static QByteArray dateText(const QDateTime &date);

private:
    void appendQuoted(QStringView text);
    void appendBase64(const QByteArray &bytes);
    bool flush(bool force);

    QIODevice &m_device;
    QByteArray m_buffer;
    qint64 m_records = 0;
    qint64 m_unsyncedBytes = 0; // written since the system was last asked to write back
    bool m_failed = false;
};
