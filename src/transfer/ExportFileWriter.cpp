#include "transfer/ExportFileWriter.h"

#include "platform/system/JsonStringEscaper.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>

#include <fcntl.h>

namespace {

constexpr qsizetype flushThreshold = 1 << 20;
constexpr qint64 writeBackThreshold = 32 << 20;
// Bytes encoded per piece of a Base64 value: a multiple of 3, so the pieces join without padding.
constexpr qsizetype base64Piece = 3 * 16 * 1024;

} // namespace

ExportFileWriter::ExportFileWriter(QIODevice &device)
    : m_device(device) {
    m_buffer.reserve(flushThreshold + base64Piece * 2);
}

QByteArray ExportFileWriter::dateText(const QDateTime &date) {
    // Whole seconds: the fraction is cut (toward the earlier second), not rounded.
    const qint64 ms = date.toMSecsSinceEpoch();
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + 'Z';
}

void ExportFileWriter::appendQuoted(QStringView text) {
    m_buffer += '"';
    // Long texts go a piece at a time, never splitting a surrogate pair.
    constexpr qsizetype pieceUnits = 64 * 1024;
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = std::min(begin + pieceUnits, text.size());
        if (end < text.size() && QChar::isHighSurrogate(text[end - 1].unicode()))
            --end;
        JsonStringEscaper::append(m_buffer, text.sliced(begin, end - begin).toUtf8(),
                                  JsonStringEscaper::Slash::escaped);
        begin = end;
        flush(false);
    }
    m_buffer += '"';
}

void ExportFileWriter::appendBase64(const QByteArray &bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    m_buffer += '"';
    // Encoded straight into the buffer, a piece at a time; Base64 has no character to escape but
    // the slash, which takes two bytes, so a piece takes at most twice its encoded size.
    for (qsizetype begin = 0; begin < bytes.size(); begin += base64Piece) {
        const qsizetype length = std::min(base64Piece, bytes.size() - begin);
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + (length + 2) / 3 * 8);
        const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData() + begin);
        char *out = m_buffer.data() + at;
        auto put = [&out](unsigned bits) {
            const char c = alphabet[bits & 0x3f];
            if (c == '/')
                *out++ = '\\';
            *out++ = c;
        };
        qsizetype i = 0;
        for (; i + 3 <= length; i += 3) {
            const unsigned group = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | unsigned(in[i + 2]);
            put(group >> 18);
            put(group >> 12);
            put(group >> 6);
            put(group);
        }
        if (const qsizetype rest = length - i; rest > 0) {
            const unsigned group = (unsigned(in[i]) << 16) | (rest > 1 ? unsigned(in[i + 1]) << 8 : 0u);
            put(group >> 18);
            put(group >> 12);
            if (rest > 1)
                put(group >> 6);
            else
                *out++ = '=';
            *out++ = '=';
        }
        m_buffer.resize(out - m_buffer.constData());
        flush(false);
    }
    m_buffer += '"';
}

bool ExportFileWriter::flush(bool force) {
    if (m_failed)
        return false;
    if (m_buffer.isEmpty() || (!force && m_buffer.size() < flushThreshold))
        return true;
    // A write the system cuts short (a disk that fills during it) is no failure yet, and tells no
    // reason: the rest is written again, and a write that then fails carries the system's reason
    // (no space left on the device) for errorString().
    for (qsizetype written = 0; written < m_buffer.size();) {
        const qint64 done = m_device.write(m_buffer.constData() + written, m_buffer.size() - written);
        if (done <= 0) {
            m_failed = true;
            return false;
        }
        written += done;
    }
    m_unsyncedBytes += m_buffer.size();
    m_buffer.clear();
#ifdef __linux__
    // Starts the system writing what is written so far, without waiting: the final flush to the
    // disk then finds little left, instead of gigabytes at once.
    if (auto *file = qobject_cast<QFileDevice *>(&m_device);
        file && m_unsyncedBytes >= writeBackThreshold && file->flush() && file->handle() >= 0) {
        ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
        m_unsyncedBytes = 0;
    }
#endif
    return true;
}

bool ExportFileWriter::begin() {
    m_buffer += '[';
    return flush(false);
}

bool ExportFileWriter::write(const ExportedClipboardItem &r) {
    m_buffer += m_records == 0 ? "\n  {\n" : ",\n  {\n";
    ++m_records;
    bool first = true;
    auto key = [&](const char *name) {
        m_buffer += first ? "    \"" : ",\n    \"";
        first = false;
        m_buffer += name;
        m_buffer += "\" : ";
    };
    auto text = [&](const char *name, const std::optional<QString> &value) {
        if (!value)
            return;
        key(name);
        appendQuoted(*value);
    };
    auto bytes = [&](const char *name, const std::optional<QByteArray> &value) {
        if (!value)
            return;
        key(name);
        appendBase64(*value);
    };
    // Keys in ascending order.
    key("categories");
    if (r.categories.isEmpty()) {
        m_buffer += "[]";
    } else {
        m_buffer += '[';
        for (qsizetype i = 0; i < r.categories.size(); ++i) {
            m_buffer += i == 0 ? "\n      " : ",\n      ";
            appendQuoted(r.categories[i]);
        }
        m_buffer += "\n    ]";
    }
    key("contentType");
    appendQuoted(r.contentType);
    text("extractedText", r.extractedText);
    text("fileSize", r.fileSize);
    key("id");
    m_buffer += '"' + r.id.toString(QUuid::WithoutBraces).toUpper().toLatin1() + '"';
    bytes("imageDataBase64", r.imageData);
    key("isPinned");
    m_buffer += r.isPinned ? "true" : "false";
    text("note", r.note);
    bytes("previewImageDataBase64", r.previewImageData);
    bytes("socialPreviewImageDataBase64", r.socialPreviewImageData);
    text("sourceApp", r.sourceApp);
    text("textContent", r.textContent);
    key("timestamp");
    m_buffer += '"' + dateText(r.timestamp) + '"';
    m_buffer += "\n  }";
    return flush(false);
}

bool ExportFileWriter::finish() {
    m_buffer += m_records == 0 ? "]" : "\n]";
    return flush(true);
}

QString ExportFileWriter::errorString() const {
    return m_device.errorString();
}
