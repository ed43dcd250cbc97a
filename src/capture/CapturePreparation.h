#pragma once

#include "capture/CapturedClipboardItem.h"
#include "model/Item.h"
#include "platform/clipboard/ClipboardSnapshot.h"

#include <QSet>
#include <QString>

#include <optional>

// What the main thread knew when it handed a copy over. The hints only spare work: the checks
// run again on the main thread with the settings of that moment, and do the missing work
// themselves when a setting changed in between.
struct CaptureHints {
    bool appIgnored = false;
    QSet<StorageContentType> disabledKinds;
    bool checkSensitive = true;
    // The byte count of the application's own image: the clipboard image's digest is needed only
    // when its data has this size.
    std::optional<qint64> ownDataCount;
};

struct CaptureJob {
    quint64 sequence = 0;
    ClipboardSnapshotPtr snapshot;
    QString appName;
    CaptureHints hints;
    // A private folder where a large image's TIFF is written instead of being held; none: held.
    QString spoolFolder;
};

// A copy read, classified and made ready to save, off the main thread.
struct PreparedCapture {
    quint64 sequence = 0;
    // What the readers yielded; nothing when none did.
    std::optional<CapturedClipboardItem> item;
    // The sensitive-content reason, when the detector ran.
    bool sensitiveChecked = false;
    std::optional<QString> sensitiveReason;
    // The history entry the copy becomes (without its timestamp), when the hints let it through.
    ItemPtr record;
    // Item::imageDigest() of the clipboard's own TIFF (else PNG) data, when the hints asked for it.
    std::optional<QString> clipboardDataDigest;
};

// The heavy steps of one copy: image decoding and TIFF encoding, file reading, classification,
// the sensitive-content check, digests and the preview image. Touches nothing but its argument
// and the file system, so it runs on any thread.
class CapturePreparation {
public:
    static PreparedCapture prepare(const CaptureJob &job);
    // The clipboard's image data as the own-copy test compares it: TIFF, else PNG.
    static std::optional<QByteArray> clipboardImageData(const ClipboardSnapshot &snapshot);
    static bool isTextualKind(const QString &kind);

    // From this many UTF-16 units on, the sensitive-content check runs beside classification.
    static constexpr qsizetype alongsideCheckLength = 1 << 20;
    // The copy is a text of that size whose sensitive-content check is needed whatever its kind.
    static bool checksTextAlongside(const CaptureJob &job);
};
