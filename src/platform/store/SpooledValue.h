#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// A binary value too large to hold in memory on its way to the store, written to a private file
// (owner-only, under a name no other file takes) and carried in place of its bytes: the store
// streams it into its row. Its size and SHA-256 are known once it is written. The file is removed
// when the last holder lets go, whether the value was stored, refused or never finished.
class SpooledValue {
public:
    // A new empty file in the folder, open for writing through device(); nothing when the folder
    // cannot be created or written.
    static std::shared_ptr<SpooledValue> create(const QString &folder);
    ~SpooledValue();
    SpooledValue(const SpooledValue &) = delete;
    SpooledValue &operator=(const SpooledValue &) = delete;

    // The file while it is written: it may seek back and rewrite. Closed by finish().
    QIODevice &device() { return m_file; }
    // Closes the file and reads it back once for its digest; false when a write or the read failed,
    // and the value must not be used.
    bool finish();

    QString path() const { return m_path; }
    qint64 size() const { return m_size; }
    // SHA-256 of the bytes (32 bytes); empty before finish().
    QByteArray sha256() const { return m_sha256; }

    // Hands the bytes to `piece` in order, `pieceBytes` at a time, with the offset of each; false
    // when the file has gone, holds other than size() bytes, or `piece` answers false.
    bool readPieces(qint64 pieceBytes,
                    const std::function<bool(QByteArrayView bytes, qint64 at)> &piece) const;
    // The whole value in memory; nothing when it cannot be read.
    std::optional<QByteArray> readAll() const;
    // Empties the file once its bytes are stored, on the thread that stored them: freeing a large
    // file's blocks takes tens of milliseconds, which the window must not wait for when the last
    // holder lets go on its thread. Reads fail afterwards; the empty file goes with that holder.
    void discardContents() const;

    // Removes the files a process that ended without letting go of its values (a crash, a kill)
    // left in the folder, and those older versions left for copies waiting for an answer. Only
    // for the process that owns the folder's store: another one's values would go too.
    static void removeLeftovers(const QString &folder);

    // The value a QVariant carries in place of bytes, or null when it carries none.
    static const SpooledValue *in(const QVariant &value);
    static QVariant toVariant(std::shared_ptr<const SpooledValue> value);

private:
    explicit SpooledValue(QString path);

    QString m_path;
    QFile m_file;
    qint64 m_size = -1;
    QByteArray m_sha256;
};

using SpooledValuePtr = std::shared_ptr<const SpooledValue>;
Q_DECLARE_METATYPE(SpooledValuePtr)
