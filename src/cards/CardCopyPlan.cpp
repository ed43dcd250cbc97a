/*
 * Decides first what a copy will write, then writes it in a separate step. forItem() and
 * plainText() fill a plan from the item, and execute() passes its content to the matching writer
 * call. A plan starts as Kind::nothing and stays so when the item lacks the needed content.
 */
#include "cards/CardCopyPlan.h"

#include "capture/PasteboardWriter.h"

CardCopyPlan CardCopyPlan::forItem(const Item &item) {
    CardCopyPlan plan;
    const std::optional<StorageContentType> type = item.contentTypeInAnyCase();
    const std::optional<QString> text = item.textContent();
    // A file item is settled here in either case: without a path it gives an empty plan and is not
    // tried as text or image.
    if (type == StorageContentType::file) {
        if (text) {
            plan.m_kind = Kind::file;
            plan.m_text = *text;
        }
        return plan;
    }
    if (item.isTextual()) {
        if (text) {
            plan.m_kind = Kind::text;
            plan.m_text = *text;
        }
        return plan;
    }
    if (type == StorageContentType::image) {
        // The bytes are read from the store off the main thread, when a paste needs them.
        if (const std::optional<qint64> size = item.imageDataByteCount()) {
            // Size and digest travel with the deferred bytes, so the writer receives them without
            // the image being loaded here.
            plan.m_kind = Kind::image;
            plan.m_image = item.deferredImageData();
            plan.m_imageByteCount = *size;
            plan.m_imageDigest = item.imageDigest();
        }
    }
    return plan;
}

CardCopyPlan CardCopyPlan::plainText(const Item &item) {
    CardCopyPlan plan;
    if (!item.isTextual())
        return plan;
    if (const std::optional<QString> text = item.textContent()) {
        plan.m_kind = Kind::text;
        plan.m_text = *text;
    }
    return plan;
}

bool CardCopyPlan::execute(PasteboardWriter &writer) const {
    switch (m_kind) {
    case Kind::text:
        return writer.writeText(m_text);
    case Kind::image:
        return writer.writeImage(m_image, m_imageByteCount, m_imageDigest);
    case Kind::file:
        return writer.writeFile(m_text);
    case Kind::nothing:
        break;
    }
    // Reached for an empty plan: the clipboard is still taken over, yet the copy counts as failed.
    writer.writeMarkerOnly();
    return false;
}
