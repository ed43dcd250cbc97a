#include "capture/CaptureReadPlan.h"

#include "capture/ClipboardCaptureService.h"
#include "capture/ClipboardContentReader.h"
#include "capture/PasteboardWriter.h"
#include "platform/clipboard/Pasteboard.h"

#include <QUrl>

#include <algorithm>

const QStringList &CaptureReadPlan::textTypes() {
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                   Pasteboard::textType, QStringLiteral("STRING")};
    return types;
}

QStringList CaptureReadPlan::imageTypes(const QStringList &types) {
    QStringList ordered;
    for (const QString &preferred : {Pasteboard::tiffType, Pasteboard::pngType}) {
        if (types.contains(preferred))
            ordered << preferred;
    }
    for (const QString &type : types) {
        if (type.startsWith(QLatin1String("image/")) && !ordered.contains(type))
            ordered << type;
    }
    return ordered;
}

QString CaptureReadPlan::decodeText(const QString &type, const QByteArray &bytes) {
    // STRING is Latin-1 by the selection conventions; every other text type here is UTF-8.
    if (type == QLatin1String("STRING"))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

namespace {

// Our own writes and content marked as not to be kept are decided by their types alone.
bool markedNotToKeep(const QStringList &types) {
    if (types.contains(PasteboardWriter::ownWriteMarkerType))
        return true;
    return std::any_of(types.cbegin(), types.cend(), [](const QString &type) {
        return ClipboardCaptureService::excludedPasteboardTypes().contains(type);
    });
}

} // namespace

bool CaptureReadPlan::isPrivate(ClipboardTargetSource &source, const QStringList &types) const {
    if (markedNotToKeep(types))
        return true;
    const QString &hint = ClipboardCaptureService::passwordManagerHintType;
    return types.contains(hint) && source.transfer(hint) == QByteArrayLiteral("secret");
}

void CaptureReadPlan::read(ClipboardTargetSource &source, ClipboardSnapshot &snapshot) const {
    const QStringList &types = snapshot.types;
    if (markedNotToKeep(types))
        return;
    const QString &hint = ClipboardCaptureService::passwordManagerHintType;
    if (types.contains(hint)) {
        const std::optional<QByteArray> value = source.transfer(hint);
        if (value)
            snapshot.data.insert(hint, *value);
        if (value == QByteArrayLiteral("secret"))
            return;
    }

    for (const QString &type : textTypes()) {
        if (!types.contains(type))
            continue;
        if (const std::optional<QByteArray> bytes = source.transfer(type)) {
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
    if (namesLocalFile && snapshot.text)
        return;
    for (const QString &image : imageTypes(types)) {
        const std::optional<QByteArray> bytes = source.transfer(image);
        if (!bytes)
            continue;
        snapshot.data.insert(image, *bytes);
        if (ClipboardContentReader::hasReadableImageHeader(*bytes))
            break;
    }
}
