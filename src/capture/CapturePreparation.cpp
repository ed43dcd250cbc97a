#include "capture/CapturePreparation.h"

#include "capture/CaptureRecord.h"
#include "capture/ClipboardContentReader.h"
#include "model/CodePointText.h"
#include "model/SensitiveContentDetector.h"
#include "model/Utf8Text.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/system/WorkerPools.h"

#include <QScopeGuard>

#include <future>
#include <memory>
#include <vector>

std::optional<QByteArray> CapturePreparation::clipboardImageData(const ClipboardSnapshot &snapshot) {
    if (std::optional<QByteArray> data = snapshot.bytes(Pasteboard::tiffType))
        return data;
    return snapshot.bytes(Pasteboard::pngType);
}

bool CapturePreparation::isTextualKind(const QString &kind) {
    const std::optional<StorageContentType> type = StorageContentTypes::fromAnyCase(kind);
    return type && StorageContentTypes::isTextual(*type);
}

PreparedCapture CapturePreparation::prepare(const CaptureJob &job) {
    PreparedCapture prepared;
    prepared.sequence = job.sequence;
    if (!job.snapshot)
        return prepared;
    const ClipboardSnapshot &snapshot = *job.snapshot;

    if (job.hints.ownDataCount && !snapshot.hasText()) {
        const std::optional<QByteArray> data = clipboardImageData(snapshot);
        if (data && data->size() == *job.hints.ownDataCount)
            prepared.clipboardDataDigest = Item::imageDigest(*data);
    }

    // A large text whose check will be needed whatever kind it turns out to be is checked on a
    // thread of its own while this one classifies it and makes its entry; the check still
    // decides whether the entry is kept.
    // Its three checks run side by side too, on one reading of the trimmed text (a view: the
    // snapshot keeps the text alive until prepare() returns).
    const bool alongside = checksTextAlongside(job);
    std::shared_ptr<const CodePointText> checked;
    // A text kept as UTF-8 that is not ASCII is decoded once, for the checks and the
    // classification both, and let go when this returns; an ASCII one is read in place.
    QString decoded;
    std::vector<std::future<bool>> findings;
    std::future<QString> digest; // of the same text, meanwhile
    // The checks read the snapshot's text in place: none outlives this call, whichever way it ends.
    const auto waitForChecks = qScopeGuard([&] {
        for (std::future<bool> &finding : findings) {
            if (finding.valid())
                finding.wait();
        }
        if (digest.valid())
            digest.wait();
    });
    if (alongside && snapshot.textUtf8) {
        const QByteArrayView trimmed = Utf8Text::trimmed(*snapshot.textUtf8);
        if (!trimmed.isEmpty()) {
            if (Utf8Text::isAscii(trimmed)) {
                checked =
                    std::make_shared<const CodePointText>(QLatin1StringView(trimmed.data(), trimmed.size()));
            } else {
                decoded = QString::fromUtf8(*snapshot.textUtf8);
                checked = std::make_shared<const CodePointText>(QStringView(decoded).trimmed());
            }
            digest = WorkerPools::parts().submit(
                [bytes = *snapshot.textUtf8] { return Item::utf8TextDigest(bytes); });
        }
    } else if (alongside) {
        const QStringView trimmed = QStringView(*snapshot.text).trimmed();
        if (!trimmed.isEmpty()) {
            checked = std::make_shared<const CodePointText>(trimmed);
            digest = WorkerPools::parts().submit([text = *snapshot.text] { return Item::textDigest(text); });
        }
    }
    if (checked) {
        for (const SensitiveContentDetector::Check check : SensitiveContentDetector::checks)
            findings.push_back(WorkerPools::parts().submit(
                [checked, check] { return SensitiveContentDetector::finds(check, *checked); }));
    }

    // What the image data decodes to, kept only until the preview is made from it.
    QImage picture;
    prepared.item = ClipboardContentReader::capture(snapshot, job.appName, &picture,
                                                    decoded.isNull() ? nullptr : &decoded, job.spoolFolder);
    if (!prepared.item)
        return prepared;
    const CapturedClipboardItem &item = *prepared.item;
    if (job.hints.appIgnored || (item.kind() && job.hints.disabledKinds.contains(*item.kind())))
        return prepared;
    if (alongside) {
        // The item is the snapshot's text: nothing else was offered that a reader takes first.
        ItemPtr record = CaptureRecord::make(
            item, QDateTime(), digest.valid() ? std::optional<QString>(digest.get()) : std::nullopt);
        prepared.sensitiveChecked = true;
        for (size_t i = 0; i < findings.size(); ++i) {
            if (findings[i].get()) {
                prepared.sensitiveReason =
                    SensitiveContentDetector::reason(SensitiveContentDetector::checks[i]);
                break;
            }
        }
        if (!prepared.sensitiveReason)
            prepared.record = std::move(record);
        return prepared;
    }
    if (job.hints.checkSensitive && isTextualKind(item.type) && item.hasText()) {
        prepared.sensitiveChecked = true;
        prepared.sensitiveReason = SensitiveContentDetector::sensitiveContentReason(*item.text());
        if (prepared.sensitiveReason)
            return prepared;
    }
    prepared.record = CaptureRecord::make(item, QDateTime(), std::nullopt, picture);
    return prepared;
}

bool CapturePreparation::checksTextAlongside(const CaptureJob &job) {
    const ClipboardSnapshot &snapshot = *job.snapshot;
    const qsizetype length = snapshot.textUtf8 ? snapshot.textUtf8->size()
                             : snapshot.text   ? snapshot.text->size()
                                               : 0;
    if (length < alongsideCheckLength || !job.hints.checkSensitive || job.hints.appIgnored)
        return false;
    for (const StorageContentType kind : job.hints.disabledKinds) {
        if (StorageContentTypes::isTextual(kind))
            return false;
    }
    // The readers take a copied file or an image before the text.
    for (auto it = snapshot.data.constBegin(); it != snapshot.data.constEnd(); ++it) {
        if (it.key() == Pasteboard::uriListType || it.key().startsWith(QLatin1String("image/")))
            return false;
    }
    return true;
}
