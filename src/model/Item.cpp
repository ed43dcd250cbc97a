/*
 * Gives typed access to one clipboard entry, whose values live as QVariant attributes in the
 * PersistentModel base. Optional getters turn a null variant into nothing, and the matching
 * setters write a null variant for an absent value. The text and image setters write the content
 * and its digest in one call, so the two stay in step. The stored byte count is different: the
 * setters here leave it alone, and only create() and appendText() refresh it, as their last step.
 * Code that changes content through the setters has to call refreshStoredDataByteCount()
 * afterwards.
 */
#include "model/Item.h"

#include "model/ByteCount.h"
#include "model/CategoryDefinition.h"
#include "model/KestrovaSchema.h"
#include "model/Utf8Text.h"
#include "platform/system/Sha256.h"

#include <algorithm>

// The same index picks the entity from the schema and is handed to the base, so entityIndex() must
// stay Item's position in the current schema's entity list.
Item::Item()
    : PersistentModel(KestrovaSchema::current()->entities[entityIndex()], entityIndex()) {}

ItemPtr Item::create(const Values &values) {
    auto item = std::make_shared<Item>();
    item->setId(values.id);
    item->setContentType(values.contentType);
    // When both forms of the text are given, the UTF-8 bytes win and textContent is ignored.
    // Either way a known digest is stored as given, without being compared with the text.
    if (values.textContentUtf8)
        item->setTextContentUtf8(*values.textContentUtf8, values.knownTextDigest);
    else
        item->setTextContent(values.textContent, values.knownTextDigest);
    // A file takes precedence over imageData. With neither, setImageData() receives nothing and
    // clears both the image and its digest.
    if (values.imageFile)
        item->setImageFile(values.imageFile);
    else
        item->setImageData(values.imageData);
    item->setSourceApp(values.sourceApp);
    item->setTimestamp(values.timestamp);
    item->setFileSize(values.fileSize);
    item->setNote(values.note);
    item->setExtractedText(values.extractedText);
    item->setSocialPreviewImageData(values.socialPreviewImageData);
    item->setPreviewImageData(values.previewImageData);
    item->setPinned(values.isPinned);
    item->setDeletedAt(std::nullopt);
    // Has to follow the content setters: it adds up the attributes as they are now, so a value set
    // after it would be missing from the total.
    item->refreshStoredDataByteCount();
    return item;
}

Item::Values Item::values() const {
    // imageFile, knownTextDigest and textContentUtf8 keep their defaults, so passing this copy to
    // create() goes through textContent and imageData and computes both digests afresh. The
    // categories and the deletion date have no field here and are not carried over.
    return {.id = id(),
            .contentType = contentType(),
            .textContent = textContent(),
            .imageData = imageData(),
            .sourceApp = sourceApp(),
            .timestamp = timestamp(),
            .fileSize = fileSize(),
            .note = note(),
            .extractedText = extractedText(),
            .socialPreviewImageData = socialPreviewImageData(),
            .previewImageData = previewImageData(),
            .isPinned = isPinned()};
}

std::optional<QString> Item::optionalString(int attribute) const {
    const QVariant v = value(attribute);
    // In Qt 6 a variant holding an empty string is not null, so an empty text stays distinct from
    // an absent one.
    if (v.isNull())
        return std::nullopt;
    // If the attribute holds the bytes from setTextContentUtf8(), this conversion decodes them as
    // UTF-8, again on each call.
    return v.toString();
}

std::optional<QByteArray> Item::optionalBytes(int attribute) const {
    const QVariant v = value(attribute);
    if (v.isNull())
        return std::nullopt;
    return v.toByteArray();
}

std::optional<qint64> Item::byteCount(int attribute) const {
    const qint64 count = binaryByteCount(attribute);
    // A negative count stands for an absent value; 0 is a value that is present but empty and is
    // returned as 0.
    if (count < 0)
        return std::nullopt;
    return count;
}

namespace {
QVariant optionalVariant(const std::optional<QString> &text) {
    return text ? QVariant(*text) : QVariant();
}
QVariant optionalVariant(const std::optional<QByteArray> &bytes) {
    return bytes ? QVariant(*bytes) : QVariant();
}
// Nothing counts as 0, so the result can go straight into a sum.
qint64 utf8Length(const std::optional<QString> &text) {
    return text ? utf8ByteCount(*text) : 0;
}
} // namespace

QUuid Item::id() const {
    return value(Id).toUuid();
}

void Item::setId(const QUuid &id) {
    setValue(Id, QVariant::fromValue(id));
}

QString Item::contentType() const {
    return value(ContentType).toString();
}

void Item::setContentType(const QString &contentType) {
    setValue(ContentType, contentType);
}

std::optional<StorageContentType> Item::exactContentType() const {
    return StorageContentTypes::fromRawValue(contentType());
}

std::optional<StorageContentType> Item::contentTypeInAnyCase() const {
    return StorageContentTypes::fromAnyCase(contentType());
}

std::optional<QString> Item::textContent() const {
    return optionalString(TextContent);
}

void Item::setTextContent(const std::optional<QString> &text) {
    setTextContent(text, std::nullopt);
}

void Item::setTextContent(const std::optional<QString> &text, const std::optional<QString> &knownDigest) {
    setValue(TextContent, optionalVariant(text));
    // Absent text clears the digest even if one was passed in. The hash is computed only when no
    // digest is known, which spares a large text a second pass.
    setValue(TextDigest, text ? QVariant(knownDigest ? *knownDigest : textDigest(*text)) : QVariant());
}

void Item::setTextContentUtf8(const QByteArray &utf8, const std::optional<QString> &knownDigest) {
    // A text attribute holding a QByteArray is bound as the text it encodes (AttributeCodec).
    setValue(TextContent, QVariant(utf8));
    setValue(TextDigest, QVariant(knownDigest ? *knownDigest : utf8TextDigest(utf8)));
}

std::optional<QByteArray> Item::textContentUtf8() const {
    const QVariant v = value(TextContent);
    if (v.isNull())
        return std::nullopt;
    // Bytes set by setTextContentUtf8() come back as they are; only text held as a QString has to
    // be encoded.
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray();
    return v.toString().toUtf8();
}

std::function<std::optional<QByteArray>()> Item::liveTextReader() const {
    return liveValueReader(TextContent, DeletedAt);
}

std::function<std::optional<QByteArray>()> Item::liveImageReader() const {
    return liveValueReader(ImageData, DeletedAt);
}

qint64 Item::textContentUtf8Length() const {
    const QVariant v = value(TextContent);
    if (v.isNull())
        return 0;
    if (v.metaType().id() == QMetaType::QByteArray)
        return v.toByteArray().size();
    // A QString's own size counts UTF-16 units, not bytes: "é" is one unit but two bytes. Both
    // branches must give bytes for the stored total to be right.
    return utf8ByteCount(v.toString());
}

std::optional<QByteArray> Item::imageData() const {
    return optionalBytes(ImageData);
}

DeferredBytes Item::deferredImageData() const {
    return deferredBinary(ImageData);
}

DeferredBytes Item::deferredPreviewImageData() const {
    return deferredBinary(PreviewImageData);
}

DeferredBytes Item::deferredSocialPreviewImageData() const {
    return deferredBinary(SocialPreviewImageData);
}

void Item::setImageData(const std::optional<QByteArray> &data) {
    setValue(ImageData, optionalVariant(data));
    setValue(ImageDigest, data ? QVariant(imageDigest(*data)) : QVariant());
}

// Fills the same two attributes as setImageData(), so whichever is called last decides the image
// and its digest.
void Item::setImageFile(const SpooledValuePtr &file) {
    setValue(ImageData, SpooledValue::toVariant(file));
    setValue(ImageDigest, file ? QVariant(imageDigest(*file)) : QVariant());
}

std::optional<QString> Item::sourceApp() const {
    return optionalString(SourceApp);
}

void Item::setSourceApp(const std::optional<QString> &name) {
    setValue(SourceApp, optionalVariant(name));
}

QDateTime Item::timestamp() const {
    return value(Timestamp).toDateTime();
}

void Item::setTimestamp(const QDateTime &timestamp) {
    // Stored in UTC whatever the zone of the argument: 14:00 at UTC+2 is kept as 12:00. An invalid
    // time becomes null, which timestamp() returns as an invalid QDateTime.
    setValue(Timestamp, timestamp.isValid() ? QVariant(timestamp.toUTC()) : QVariant());
}

std::optional<QString> Item::fileSize() const {
    return optionalString(FileSize);
}

void Item::setFileSize(const std::optional<QString> &text) {
    setValue(FileSize, optionalVariant(text));
}

std::optional<QString> Item::note() const {
    return optionalString(Note);
}

void Item::setNote(const std::optional<QString> &note) {
    setValue(Note, optionalVariant(note));
}

std::optional<QString> Item::extractedText() const {
    return optionalString(ExtractedText);
}

void Item::setExtractedText(const std::optional<QString> &text) {
    setValue(ExtractedText, optionalVariant(text));
}

std::optional<QByteArray> Item::socialPreviewImageData() const {
    return optionalBytes(SocialPreviewImageData);
}

void Item::setSocialPreviewImageData(const std::optional<QByteArray> &data) {
    setValue(SocialPreviewImageData, optionalVariant(data));
}

std::optional<QByteArray> Item::previewImageData() const {
    return optionalBytes(PreviewImageData);
}

void Item::setPreviewImageData(const std::optional<QByteArray> &data) {
    setValue(PreviewImageData, optionalVariant(data));
}

qint64 Item::storedDataByteCount() const {
    return value(StoredDataByteCount).toLongLong();
}

void Item::setStoredDataByteCount(qint64 count) {
    setValue(StoredDataByteCount, QVariant::fromValue(count));
}

bool Item::isPinned() const {
    return value(IsPinned).toBool();
}

void Item::setPinned(bool pinned) {
    setValue(IsPinned, pinned);
}

QList<CategoryDefinitionPtr> Item::categories() const {
    QList<CategoryDefinitionPtr> categories;
    // The cast is unchecked: it relies on this relationship holding nothing but CategoryDefinition
    // objects.
    for (const PersistentModelPtr &object : related(KestrovaSchemaV1::categoriesRelationship, true))
        categories.append(std::static_pointer_cast<CategoryDefinition>(object));
    return categories;
}

void Item::setCategories(const QList<CategoryDefinitionPtr> &categories) {
    QList<PersistentModelPtr> objects;
    for (const CategoryDefinitionPtr &category : categories)
        objects.append(category);
    setRelated(KestrovaSchemaV1::categoriesRelationship, true, objects);
}

std::optional<QDateTime> Item::deletedAt() const {
    const QVariant v = value(DeletedAt);
    if (v.isNull())
        return std::nullopt;
    return v.toDateTime();
}

void Item::setDeletedAt(const std::optional<QDateTime> &date) {
    // An invalid date is stored as null, so deletedAt() reports no deletion instead of an invalid
    // date.
    setValue(DeletedAt, date && date->isValid() ? QVariant(date->toUTC()) : QVariant());
}

std::optional<QString> Item::textDigest() const {
    return optionalString(TextDigest);
}

std::optional<QString> Item::imageDigest() const {
    return optionalString(ImageDigest);
}

QString Item::textDigest(const QString &text) {
    // The UTF-8 of the trimmed text, encoded and hashed a piece at a time: a copy of tens of
    // megabytes would otherwise be copied twice more just for its digest. A piece never ends
    // between the two halves of a surrogate pair, so the bytes are those of the whole text.
    constexpr qsizetype pieceUnits = 64 * 1024;
    const QStringView trimmed = QStringView(text).trimmed();
    Sha256 hash;
    QByteArray piece;
    // Text that is empty after trimming skips the loop and gets the digest of zero bytes, so blank
    // texts all share one digest.
    for (qsizetype begin = 0; begin < trimmed.size();) {
        qsizetype end = std::min(begin + pieceUnits, trimmed.size());
        // With a pair at units 65535 and 65536, the first piece ends at 65535 and the next one
        // starts with the whole pair. Encoded apart, the halves would become replacement
        // characters and change the digest. A piece cut here is still 65535 units long, so the
        // loop always advances.
        if (end < trimmed.size() && QChar::isHighSurrogate(trimmed[end - 1].unicode()))
            --end;
        piece = trimmed.sliced(begin, end - begin).toUtf8();
        hash.addData(piece);
        begin = end;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString Item::utf8TextDigest(QByteArrayView utf8) {
    // Utf8Text::trimmed() must drop the same characters as the trimming in textDigest(const
    // QString &); otherwise one text would get two digests depending on how it was set.
    return QString::fromLatin1(Sha256::hash(Utf8Text::trimmed(utf8)).toHex());
}

QString Item::imageDigest(const QByteArray &bytes) {
    return QString::fromLatin1(Sha256::hash(bytes).toHex());
}

QString Item::imageDigest(const SpooledValue &file) {
    return QString::fromLatin1(file.sha256().toHex());
}

std::optional<qint64> Item::imageDataByteCount() const {
    return byteCount(ImageData);
}

std::optional<qint64> Item::socialPreviewImageDataByteCount() const {
    return byteCount(SocialPreviewImageData);
}

std::optional<qint64> Item::previewImageDataByteCount() const {
    return byteCount(PreviewImageData);
}

bool Item::isTextual() const {
    const std::optional<StorageContentType> type = contentTypeInAnyCase();
    return type && StorageContentTypes::isTextual(*type);
}

std::optional<QUrl> Item::linkURL() const {
    // An empty optional also differs from link, so an item of unknown type returns nothing here
    // too.
    if (contentTypeInAnyCase() != StorageContentType::link)
        return std::nullopt;
    const std::optional<QString> text = textContent();
    if (!text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void Item::appendText(const QString &text) {
    const QString existing = textContent().value_or(QString()).trimmed();
    const QString addition = text.trimmed();
    // "a " with " b " appended gives "a", two line feeds and "b". Without existing text the
    // addition stands alone, with no leading line feeds.
    const QString combined = existing.isEmpty() ? addition : existing + QStringLiteral("\n\n") + addition;
    setTextContent(combined);
    // Counts encoded bytes, line feeds included: the "a" and "b" example comes to 4.
    setFileSize(formattedByteCount(combined.toUtf8().size()));
    setTimestamp(QDateTime::currentDateTimeUtc());
    // Comes after setTextContent() so that the total covers the combined text.
    refreshStoredDataByteCount();
}

void Item::refreshStoredDataByteCount() {
    // Covers the text, the note, the extracted text and the three binary values. The source app,
    // the size text and the digests are not counted.
    const qint64 total = textContentUtf8Length() + imageDataByteCount().value_or(0) +
                         previewImageDataByteCount().value_or(0) + utf8Length(note()) +
                         utf8Length(extractedText()) + socialPreviewImageDataByteCount().value_or(0);
    setStoredDataByteCount(total);
}

QString Item::displaySize() const {
    // The stored size text wins over anything measured; an empty one counts as missing.
    if (const auto size = fileSize(); size && !size->isEmpty())
        return *size;
    const std::optional<QString> text = textContent();
    // A file item's text is used as the path to measure. If no size comes back, the image bytes
    // and then the length of the text itself are tried.
    if (contentTypeInAnyCase() == StorageContentType::file && text) {
        if (const auto onDisk = fileSizeOnDisk(*text))
            return formattedByteCount(*onDisk);
    }
    // Checked before the text, so an item with both shows the size of its image.
    if (const auto imageBytes = imageDataByteCount())
        return formattedByteCount(*imageBytes);
    if (!text)
        return QStringLiteral("0 bytes");
    return formattedByteCount(textContentUtf8Length());
}
