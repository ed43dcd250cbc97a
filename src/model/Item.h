#pragma once

#include "model/StorageContentType.h"
#include "platform/store/PersistentModel.h"
#include "platform/store/SpooledValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CategoryDefinition;
class Item;
using ItemPtr = std::shared_ptr<Item>;
using CategoryDefinitionPtr = std::shared_ptr<CategoryDefinition>;

// One entry of the clipboard history.
class Item : public PersistentModel {
public:
    // Stored attributes, in stored order ("categories", property 14, is the relationship). The two
    // digests follow the text and the image bytes, so that equal content is found through an index.
    enum Attribute {
        Id,
        ContentType,
        TextContent,
        ImageData,
        SourceApp,
        Timestamp,
        FileSize,
        Note,
        ExtractedText,
        SocialPreviewImageData,
        PreviewImageData,
        StoredDataByteCount,
        IsPinned,
        DeletedAt,
        TextDigest,
        ImageDigest,
    };
    static int entityIndex() { return 0; }

    // The item's own values: what a creator gives the one initialiser, and what a copy of an item
    // (values()) holds. The one list of the item's fields outside the stored attributes above.
    struct Values {
        QUuid id;
        QString contentType;
        std::optional<QString> textContent;
        std::optional<QByteArray> imageData;
        // A large image's bytes written to a private file, in place of imageData: the item carries
        // the file to the store, which streams it into the row.
        SpooledValuePtr imageFile;
        std::optional<QString> sourceApp;
        QDateTime timestamp;
        std::optional<QString> fileSize;
        std::optional<QString> note;
        std::optional<QString> extractedText;
        std::optional<QByteArray> socialPreviewImageData;
        std::optional<QByteArray> previewImageData;
        bool isPinned = false;
        // textDigest(textContent), when the creator has it already (a large text's digest is
        // computed while the text is being checked).
        std::optional<QString> knownTextDigest;
        // The text as UTF-8 bytes that decode exactly (Utf8Text), in place of textContent: a large
        // text is kept and stored as it came, never decoded on its way.
        std::optional<QByteArray> textContentUtf8;
    };

    // The one initialiser every creator goes through: counts the stored bytes, computes the content
    // digests, starts with no collections and no deletion date. The item still has to be inserted
    // into a context.
    static ItemPtr create(const Values &values);
    // A copy of the values create() takes, image bytes included (read from the store).
    Values values() const;

    Item(); // for the store; creators use create()

    QUuid id() const;
    void setId(const QUuid &id);
    QString contentType() const;
    void setContentType(const QString &contentType);
    // The kind the stored type names; nothing for a type of no known kind. Whatever shows or acts on
    // an item reads it in any letter case (an import keeps "Image" as written); only the per-kind
    // lists select by the exact stored text.
    std::optional<StorageContentType> exactContentType() const;
    std::optional<StorageContentType> contentTypeInAnyCase() const;
    std::optional<QString> textContent() const;
    void setTextContent(const std::optional<QString> &text);
    // The same, with the text's digest known: it must be textDigest(*text).
    void setTextContent(const std::optional<QString> &text, const std::optional<QString> &knownDigest);
    // The text given as UTF-8 bytes that decode exactly (Utf8Text::decodesExactly): the item holds
    // and the store writes these bytes; textContent() decodes them on each call. The digest, when
    // known, must be utf8TextDigest(utf8).
    void setTextContentUtf8(const QByteArray &utf8, const std::optional<QString> &knownDigest = std::nullopt);
    // The text's UTF-8 bytes: those the item holds, shared, or the encoded text.
    std::optional<QByteArray> textContentUtf8() const;
    // The saved text's UTF-8 bytes as a read any thread may make later: nothing once the item is
    // deleted (or set aside for a deletion that can be undone) or its row is gone. Null for an item
    // not saved yet or a store in memory.
    std::function<std::optional<QByteArray>()> liveTextReader() const;
    // The saved image bytes (TIFF) as such a read.
    std::function<std::optional<QByteArray>()> liveImageReader() const;
    // The text's length in UTF-8 bytes without decoding or encoding it; 0 for none.
    qint64 textContentUtf8Length() const;
    // Image bytes are read from the store on each call; keep what you decode.
    std::optional<QByteArray> imageData() const;
    // The image bytes, the thumbnail and the link's preview picture as reads a worker thread
    // makes (DeferredBytes), so that pictures decoded off the main thread are read there too.
    DeferredBytes deferredImageData() const;
    DeferredBytes deferredPreviewImageData() const;
    DeferredBytes deferredSocialPreviewImageData() const;
    void setImageData(const std::optional<QByteArray> &data);
    // The image bytes as a finished file (SpooledValue::finish()), stored without being read whole;
    // imageData() reads the file until the item is saved.
    void setImageFile(const SpooledValuePtr &file);
    std::optional<QString> sourceApp() const;
    void setSourceApp(const std::optional<QString> &name);
    QDateTime timestamp() const;
    void setTimestamp(const QDateTime &timestamp);
    std::optional<QString> fileSize() const;
    void setFileSize(const std::optional<QString> &text);
    std::optional<QString> note() const;
    void setNote(const std::optional<QString> &note);
    std::optional<QString> extractedText() const;
    void setExtractedText(const std::optional<QString> &text);
    std::optional<QByteArray> socialPreviewImageData() const;
    void setSocialPreviewImageData(const std::optional<QByteArray> &data);
    std::optional<QByteArray> previewImageData() const;
    void setPreviewImageData(const std::optional<QByteArray> &data);
    qint64 storedDataByteCount() const;
    void setStoredDataByteCount(qint64 count);
    bool isPinned() const;
    void setPinned(bool pinned);
    QList<CategoryDefinitionPtr> categories() const;
    void setCategories(const QList<CategoryDefinitionPtr> &categories);
    std::optional<QDateTime> deletedAt() const;
    void setDeletedAt(const std::optional<QDateTime> &date);

    // Digests of the text (trimmed of white space and newlines at both ends) and of the image bytes,
    // kept up to date by setTextContent() and setImageData(); nothing when the value is absent.
    std::optional<QString> textDigest() const;
    std::optional<QString> imageDigest() const;
    static QString textDigest(const QString &text);
    // textDigest() of the text these bytes decode to, from the bytes themselves; they must decode
    // exactly (Utf8Text::decodesExactly).
    static QString utf8TextDigest(QByteArrayView utf8);
    static QString imageDigest(const QByteArray &bytes);
    // imageDigest() of a finished file's bytes, known without reading them again.
    static QString imageDigest(const SpooledValue &file);

    // Byte counts of the binary values without reading them; nothing when absent.
    std::optional<qint64> imageDataByteCount() const;
    std::optional<qint64> socialPreviewImageDataByteCount() const;
    std::optional<qint64> previewImageDataByteCount() const;

    // Text, link, code and colour items (any letter case).
    bool isTextual() const;
    // The http or https address of a link item.
    std::optional<QUrl> linkURL() const;
    // Appends text after two line feeds; updates the size text, the time and the byte count.
    void appendText(const QString &text);
    void refreshStoredDataByteCount();
    QString displaySize() const;

private:
    std::optional<QString> optionalString(int attribute) const;
    std::optional<QByteArray> optionalBytes(int attribute) const;
    std::optional<qint64> byteCount(int attribute) const;
};
