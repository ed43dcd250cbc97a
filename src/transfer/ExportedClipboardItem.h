#pragma once

#include "model/Item.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One history item as the export file holds it. The file carries neither the deletion date nor the
// stored byte count, and of a collection only its name. The image values are held decoded here;
// the file holds them as Base64.
struct ExportedClipboardItem {
    QUuid id;
    QString contentType;
    std::optional<QString> textContent;
    std::optional<QByteArray> imageData;
    std::optional<QString> sourceApp;
    QDateTime timestamp; // UTC
    std::optional<QString> fileSize;
    std::optional<QString> note;
    std::optional<QString> extractedText;
    std::optional<QByteArray> socialPreviewImageData;
    std::optional<QByteArray> previewImageData;
    bool isPinned = false;
    QStringList categories;
    // A large text as the file holds it (UTF-8 that decodes exactly), in place of textContent:
    // it is stored as it came, never decoded (ExportFileReader::undecodedTextBytes).
    std::optional<QByteArray> textContentUtf8;

    // Image values still as the file's Base64, when the reader leaves decoding to its caller (so
    // that it happens on other threads); decodeImages() puts them into their fields.
    enum class ImageField { image, socialPreview, preview };
    struct UndecodedImage {
        ImageField field = ImageField::image;
        QByteArray base64;
        bool operator==(const UndecodedImage &other) const = default;
    };
    QList<UndecodedImage> undecodedImages;
    // Invalid Base64 gives no value, as the reader's own decoding does.
    void decodeImages();
    // The bytes of one image value: none when the text is not Base64, or, for the item's image,
    // when the bytes are not a picture (a thumbnail or link preview is kept as it is).
    static std::optional<QByteArray> decodeImage(ImageField field, QByteArrayView base64);
    // Whether the bytes are a picture in a format Qt reads, judged by its header alone: decoding it
    // whole could take far more memory than the bytes.
    static bool isImage(const QByteArray &bytes);

    // The record of a stored item: its values, its image bytes (read from the store now) and the
    // names of its collections in ascending code-point order (a name shared by two collections
    // comes twice).
    static ExportedClipboardItem fromItem(const Item &item);
    // What an imported item is made of: the record's values as they are, with no deletion date.
    Item::Values itemValues() const;

    // Ascending by Unicode code point, so that upper-case letters come before lower-case ones.
    static bool codePointLess(const QString &a, const QString &b);

    bool operator==(const ExportedClipboardItem &other) const = default;
};
