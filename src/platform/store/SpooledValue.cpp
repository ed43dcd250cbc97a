/*
 * Keeps one large value in a file of its own for as long as a shared holder exists. The steps have
 * a fixed order: create() makes the file, the writer fills it through device(), and finish()
 * closes it and sets the size that readPieces(), and readAll() on top of it, require. A size of -1
 * marks a value that is not finished or whose digest could not be made.
 */
#include "platform/store/SpooledValue.h"

#include "platform/system/Sha256.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>

namespace {

constexpr const char *namePrefix = "spooled-value-";

} // namespace

std::shared_ptr<SpooledValue> SpooledValue::create(const QString &folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    // Made by QTemporaryFile: owner-only permissions and a name no other file can take.
    QString path;
    {
        QTemporaryFile file(folder + QLatin1Char('/') + QLatin1String(namePrefix) + QStringLiteral("XXXXXX"));
        // Without this the file would vanish at the end of the block, and its reserved name with
        // it.
        file.setAutoRemove(false);
        if (!file.open())
            return nullptr;
        path = file.fileName();
    }
    std::shared_ptr<SpooledValue> value(new SpooledValue(path));
    if (!value->m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return nullptr; // the holder removes the file
    value->m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return value;
}

SpooledValue::SpooledValue(QString path)
    : m_path(std::move(path))
    , m_file(m_path) {}

SpooledValue::~SpooledValue() {
    m_file.close();
    QFile::remove(m_path);
}

bool SpooledValue::finish() {
    if (!m_file.isOpen() || !m_file.flush())
        return false;
    const qint64 size = m_file.size();
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return false;
    // Set before the digest because readPieces() refuses a negative size; a failed read puts it
    // back to -1.
    m_size = size;
    Sha256 hash;
    if (!readPieces(1024 * 1024, [&](QByteArrayView bytes, qint64) {
            hash.addData(bytes);
            return true;
        })) {
        m_size = -1;
        return false;
    }
    m_sha256 = hash.result();
    return true;
}

bool SpooledValue::readPieces(qint64 pieceBytes,
                              const std::function<bool(QByteArrayView bytes, qint64 at)> &piece) const {
    if (m_size < 0 || pieceBytes <= 0)
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() != m_size)
        return false;
    // A value of 2.5 MiB read in 1 MiB pieces arrives at offsets 0, 1048576 and 2097152, the last
    // piece half a MiB long. An empty value gets a one-byte buffer, skips the loop and succeeds
    // without a call to `piece`.
    QByteArray buffer(qsizetype(std::min(pieceBytes, std::max<qint64>(m_size, 1))), Qt::Uninitialized);
    for (qint64 at = 0; at < m_size;) {
        const qint64 wanted = std::min<qint64>(buffer.size(), m_size - at);
        const qint64 read = file.read(buffer.data(), wanted);
        if (read != wanted || !piece(QByteArrayView(buffer.constData(), read), at))
            return false;
        at += read;
    }
    return true;
}

std::optional<QByteArray> SpooledValue::readAll() const {
    if (m_size < 0)
        return std::nullopt;
    QByteArray bytes(qsizetype(m_size), Qt::Uninitialized);
    if (!readPieces(1024 * 1024, [&](QByteArrayView piece, qint64 at) {
            std::copy(piece.begin(), piece.end(), bytes.data() + at);
            return true;
        }))
        return std::nullopt;
    return bytes;
}

void SpooledValue::discardContents() const {
    // The recorded size stays as it was, so the size check in readPieces() fails from then on.
    if (m_size > 0)
        QFile::resize(m_path, 0);
}

void SpooledValue::removeLeftovers(const QString &folder) {
    if (folder.isEmpty())
        return;
    const QDir files(folder);
    const QStringList names{QLatin1String(namePrefix) + QLatin1Char('*'),
                            QStringLiteral("pending-copy-*.tiff")};
    for (const QString &name : files.entryList(names, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(files.filePath(name));
}

// The type must match exactly, and the pointer is borrowed: it lasts only while the variant or
// another holder keeps the value.
const SpooledValue *SpooledValue::in(const QVariant &value) {
    if (value.metaType() != QMetaType::fromType<SpooledValuePtr>())
        return nullptr;
    return static_cast<const SpooledValuePtr *>(value.constData())->get();
}

QVariant SpooledValue::toVariant(std::shared_ptr<const SpooledValue> value) {
    return value ? QVariant::fromValue(SpooledValuePtr(std::move(value))) : QVariant();
}
