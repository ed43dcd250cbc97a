#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// What the clipboard manager makes the answers of a kept copy from, when a paste first asks:
// - a text the history stored, read back (its answer is the same under every text name);
// - a picture the history stored, read back as TIFF and converted to the type asked for;
// - a picture kept in memory, in whatever image format it was read, likewise converted;
// - the bytes of one type that are still being made elsewhere (our own copy's image), waited for.
// Making may take seconds (a read from the store, a large picture's PNG), so it runs off the
// manager's loop (ClipboardAnswerCache); everything here may run on any thread.
class ClipboardAnswerSource {
public:
    enum class Kind { Text, Picture, Pending };
    // Reads the source's own form; nothing once it is gone (deleted from the history) or when
    // `cancelled` is set meanwhile.
    using Reader = std::function<std::optional<QByteArray>(const std::atomic<bool> &cancelled)>;

    // A text of `size` UTF-8 bytes the history stored: a read of another length is no answer.
    static std::shared_ptr<const ClipboardAnswerSource>
    storedText(std::function<std::optional<QByteArray>()> read, qsizetype size);
    // A picture the history stored as TIFF.
    static std::shared_ptr<const ClipboardAnswerSource>
    storedPicture(std::function<std::optional<QByteArray>()> read);
    // A picture kept in memory as `bytes` of `type`, shared, never copied.
    static std::shared_ptr<const ClipboardAnswerSource> picture(QByteArray bytes, QString type);
    // The bytes of one type, once they are made.
    static std::shared_ptr<const ClipboardAnswerSource> pending(std::shared_future<QByteArray> bytes);

    Kind kind() const { return m_kind; }
    // Read back from the history: once deleted there, it is no longer there to paste.
    bool isFromHistory() const { return m_fromHistory; }
    // Whether one answer serves every type it is offered under (a text, or pending bytes).
    bool answersEveryTypeAlike() const { return m_kind != Kind::Picture; }
    // The type whose answer is the source's own form, unconverted: a stored picture's image/tiff,
    // a kept picture's own type; empty for the others.
    const QString &ownType() const { return m_ownType; }
    // A stored text's length in UTF-8 bytes; -1 for the others.
    qsizetype textSize() const { return m_textSize; }

    // The answer for `type`: the text, the pending bytes, or the picture as that type. `ownForm`,
    // when given, is the source's own form already at hand (its ownType() answer), not read again.
    // Nothing when the source is gone, the picture cannot be read or written so, or `cancelled`
    // is set: a conversion let go of ends within a strip or a row.
    std::optional<QByteArray> make(const QString &type, std::optional<QByteArray> ownForm,
                                   const std::atomic<bool> &cancelled) const;

    // The image types a picture is offered as whatever it was copied as: those most programs paste.
    static const QStringList &pictureTypes();
    // The types a picture can be answered as: image/tiff and every image type Qt can write.
    static bool isPictureTarget(const QString &target);

private:
    ClipboardAnswerSource() = default;

    Kind m_kind = Kind::Text;
    bool m_fromHistory = false;
    Reader m_read;
    QString m_ownType;
    qsizetype m_textSize = -1;
};
