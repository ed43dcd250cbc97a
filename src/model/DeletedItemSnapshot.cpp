#include "model/DeletedItemSnapshot.h"

#include "model/CategoryDefinition.h"

DeletedItemSnapshot::DeletedItemSnapshot(const Item &item)
    : id(item.id())
    , contentType(item.contentType())
    , textContent(item.textContent())
    , imageData(item.imageData())
    , sourceApp(item.sourceApp())
    , timestamp(item.timestamp())
    , fileSize(item.fileSize())
    , note(item.note())
    , extractedText(item.extractedText())
    , socialPreviewImageData(item.socialPreviewImageData())
    , previewImageData(item.previewImageData())
    , storedDataByteCount(item.storedDataByteCount())
    , isPinned(item.isPinned()) {
    for (const CategoryDefinitionPtr &category : item.categories())
        categoryIDs.insert(category->id());
}

DeletedItemSnapshot DeletedItemSnapshot::kept(const QUuid &id, qint64 storeKey) {
    DeletedItemSnapshot snapshot;
    snapshot.id = id;
    snapshot.storeKey = storeKey;
    snapshot.keptInStore = true;
    return snapshot;
}

ItemPtr DeletedItemSnapshot::makeItem(const QList<CategoryDefinitionPtr> &collections) const {
    ItemPtr item = Item::create({.id = id,
                                 .contentType = contentType,
                                 .textContent = textContent,
                                 .imageData = imageData,
                                 .sourceApp = sourceApp,
                                 .timestamp = timestamp,
                                 .fileSize = fileSize,
                                 .note = note,
                                 .extractedText = extractedText,
                                 .socialPreviewImageData = socialPreviewImageData,
                                 .previewImageData = previewImageData,
                                 .isPinned = isPinned});
    item->setStoredDataByteCount(storedDataByteCount);
    QList<CategoryDefinitionPtr> categories;
    for (const CategoryDefinitionPtr &collection : collections) {
        if (categoryIDs.contains(collection->id()))
            categories.append(collection);
    }
    item->setCategories(categories);
    return item;
}
