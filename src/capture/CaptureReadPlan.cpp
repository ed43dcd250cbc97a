#include "capture/CaptureReadPlan.h"

#include "capture/ClipboardContentReader.h"
#include "capture/NeverKeptContent.h"
#include "model/Utf8Text.h"
#include "platform/clipboard/Pasteboard.h"

#include <QUrl>

const QStringList &CaptureReadPlan::textTypes() {
    // UTF8_STRING first: X applications give it as copied, while some (GTK) give text/plain with
    // CRLF line ends, as MIME has it, which would add a CR to every line kept.
    static const QStringList types{QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                   Pasteboard::textType, QStringLiteral("STRING")};
    return types;
}

QString CaptureReadPlan::decodeText(const QString &type, const QByteArray &bytes) {
    // STRING is Latin-1 by the selection conventions; every other text type here is UTF-8.
    if (type == QLatin1String("STRING"))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

bool CaptureReadPlan::keepsTextUndecoded(const QString &type, const QByteArray &bytes) {
    return bytes.size() >= undecodedTextBytes && type != QLatin1String("STRING") &&
           Utf8Text::decodesExactly(bytes);
}

QStringList CaptureReadPlan::askedWithTargets() const {
    return {QStringLiteral("UTF8_STRING")};
}

bool CaptureReadPlan::isPrivate(ClipboardTargetSource &source, const QStringList &types) const {
    if (NeverKeptContent::isMarked(types))
        return true;
    const QString &hint = NeverKeptContent::passwordManagerHintType;
    return types.contains(hint) && NeverKeptContent::isSecretHint(source.transfer(hint));
}

void CaptureReadPlan::read(ClipboardTargetSource &source, ClipboardSnapshot &snapshot) const {
    const QStringList &types = snapshot.types;
    if (NeverKeptContent::isMarked(types))
        return;
    const QString &hint = NeverKeptContent::passwordManagerHintType;
    if (types.contains(hint)) {
        const std::optional<QByteArray> value = source.transfer(hint);
        if (value)
            snapshot.data.insert(hint, *value);
        if (NeverKeptContent::isSecretHint(value))
            return;
    }

    for (const QString &type : textTypes()) {
        if (!types.contains(type))
            continue;
        if (const std::optional<QByteArray> bytes = source.transfer(type)) {
            if (keepsTextUndecoded(type, *bytes))
                snapshot.textUtf8 = *bytes;
            else
                snapshot.text = decodeText(type, *bytes);
            snapshot.data.insert(type, *bytes);
        }
        break;
    }

    bool namesLocalFile = false;
    if (types.contains(Pasteboard::uriListType)) {
        if (const std::optional<QByteArray> list = source.transfer(Pasteboard::uriListType)) {
            snapshot.data.insert(Pasteboard::uriListType, *list);
            if (const std::optional<QString> first = ClipboardContentReader::firstURI(*list))
                namesLocalFile = QUrl(*first, QUrl::StrictMode).isLocalFile();
        }
    }

    // A copied file is read from the file itself; its image is transferred only when no text
    // stands in for it.
    if (namesLocalFile && snapshot.hasText())
        return;
    for (const QString &image : ClipboardContentReader::imageTypes(types)) {
        const std::optional<QByteArray> bytes = source.transfer(image);
        if (!bytes)
            continue;
        snapshot.data.insert(image, *bytes);
        if (ClipboardContentReader::hasReadableImageHeader(*bytes))
            break;
    }
}
