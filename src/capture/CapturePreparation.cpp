#include "capture/CapturePreparation.h"

#include "capture/ClipboardCaptureService.h"
#include "capture/ClipboardContentReader.h"
#include "capture/SensitiveContentDetector.h"
#include "platform/clipboard/Pasteboard.h"

std::optional<QByteArray> CapturePreparation::clipboardImageData(const ClipboardSnapshot &snapshot) {
    if (std::optional<QByteArray> data = snapshot.bytes(Pasteboard::tiffType))
        return data;
    return snapshot.bytes(Pasteboard::pngType);
}

bool CapturePreparation::isTextualKind(const QString &kind) {
    const QString lower = kind.toLower();
    return lower == QLatin1String("text") || lower == QLatin1String("link") ||
           lower == QLatin1String("code") || lower == QLatin1String("color");
}

PreparedCapture CapturePreparation::prepare(const CaptureJob &job) {
    PreparedCapture prepared;
    prepared.sequence = job.sequence;
    if (!job.snapshot)
        return prepared;
    const ClipboardSnapshot &snapshot = *job.snapshot;

    if (job.hints.ownDataCount && !snapshot.text) {
        const std::optional<QByteArray> data = clipboardImageData(snapshot);
        if (data && data->size() == *job.hints.ownDataCount)
            prepared.clipboardDataDigest = Item::imageDigest(*data);
    }

    prepared.item = ClipboardContentReader::capture(snapshot, job.appName);
    if (!prepared.item)
        return prepared;
    const CapturedClipboardItem &item = *prepared.item;
    if (job.hints.appIgnored || job.hints.disabledKinds.contains(item.type.toLower()))
        return prepared;
    if (job.hints.checkSensitive && isTextualKind(item.type) && item.rawText) {
        prepared.sensitiveChecked = true;
        prepared.sensitiveReason = SensitiveContentDetector::sensitiveContentReason(*item.rawText);
        if (prepared.sensitiveReason)
            return prepared;
    }
    prepared.record = ClipboardCaptureService::makeItem(item, QDateTime());
    return prepared;
}
