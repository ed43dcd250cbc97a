#pragma once

#include "capture/CapturedClipboardItem.h"
#include "platform/clipboard/ClipboardSnapshot.h"

#include <QImage>
#include <QStringList>

#include <optional>

// Reads a copy from a clipboard snapshot: a file, else an image, else text (classified as colour,
// link, code or text). Decodes, encodes and reads files, so it runs on capture's worker threads;
// it touches nothing but its arguments and the file system, and never the history store.
class ClipboardContentReader {
public:
    // A copied PNG of at least this many pixels is decoded a band of rows at a time
    // (PngBandTranscoder) rather than whole, when its form allows.
    static constexpr qint64 bandedPixelCount = 4'000'000;
    // A copied PNG that has to be decoded whole (an interlaced one) is kept up to this many pixels
    // (4096 x 4096; 128 MB decoded at 16 bits a sample): a small file can name a picture of
    // gigabytes. A larger one is not kept, and the log says why.
    static constexpr qint64 wholeDecodePixelLimit = 4096 * 4096;

    // Lower-cased extensions of files that are read as images.
    static const QStringList &imageFileExtensions();
    // The offered image types in the order an image is read from them: TIFF, else PNG, else the
    // other image types as offered.
    static QStringList imageTypes(const QStringList &types);

    // The first reader that yields an item: file, else image, else text. `picture`, when given,
    // receives what the item's image data decodes to when a reader knows it without decoding
    // (TiffImageData::encode), or that picture already reduced to the preview's size when the
    // image was read a band at a time, else a null image: the preview is made from it.
    // `decodedText`, when given, is the snapshot's UTF-8 text (textUtf8) decoded already.
    // `spoolFolder`, when given, is a private folder where the TIFF of a PNG read a band at a time
    // is written as it is coded (CapturedClipboardItem::imageFile) instead of being held. An image
    // offered but not kept (unreadable, or too large) is named in one log line with the reason.
    static std::optional<CapturedClipboardItem> capture(const ClipboardSnapshot &snapshot,
                                                        const QString &appName, QImage *picture = nullptr,
                                                        const QString *decodedText = nullptr,
                                                        const QString &spoolFolder = QString());
    // An image file is read as copied image data is (a large PNG a band at a time, into
    // `spoolFolder` when given), with the same refusals; a file whose image is not kept is a copied
    // file, and the log says why.
    static std::optional<CapturedClipboardItem> captureFileURL(const ClipboardSnapshot &snapshot,
                                                               const QString &appName,
                                                               QImage *picture = nullptr,
                                                               const QString &spoolFolder = QString());
    static std::optional<CapturedClipboardItem> captureImage(const ClipboardSnapshot &snapshot,
                                                             const QString &appName,
                                                             QImage *picture = nullptr,
                                                             const QString &spoolFolder = QString());
    static std::optional<CapturedClipboardItem> captureText(const ClipboardSnapshot &snapshot,
                                                            const QString &appName,
                                                            const QString *decodedText = nullptr);
    // The item with a text held as UTF-8 decoded into rawText, and the preview its kind shows; any
    // other item as it is. For the copies shown before they are saved.
    static CapturedClipboardItem decodedItem(const CapturedClipboardItem &item);

    // The first address of a text/uri-list, comments and blank lines skipped.
    static std::optional<QString> firstURI(const QByteArray &uriList);
    // The bytes of a regular file (links followed) of at most `limit` bytes; a folder, pipe, device
    // or socket is never opened, so reading cannot wait on another process. Nothing when it cannot
    // be read; `tooLarge`, when given, tells whether that was because of its size.
    static std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit,
                                                     bool *tooLarge = nullptr);
    // The data names an image format and size that can be read; the pixels are not decoded.
    static bool hasReadableImageHeader(const QByteArray &bytes);
};
