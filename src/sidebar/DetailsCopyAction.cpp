/*
 * Splits copying into a decision and a write: plan() works from the item alone, and perform()
 * passes the result to the writer. An item with nothing to copy becomes a Nothing plan, which
 * perform() answers with false without calling the writer.
 */
#include "sidebar/DetailsCopyAction.h"

#include "capture/PasteboardWriter.h"

DetailsCopyAction::Plan DetailsCopyAction::plan(const Item &item) {
    const std::optional<StorageContentType> type = item.contentTypeInAnyCase();
    // An empty text still makes a plan; only an absent one gives Nothing.
    const std::optional<QString> text = item.textContent();
    if (type == StorageContentType::file)
        return text ? Plan{Kind::File, *text, {}} : Plan{};
    if (type && StorageContentTypes::isTextual(*type))
        return text ? Plan{Kind::Text, *text, {}} : Plan{};
    if (type == StorageContentType::image) {
        // The byte count tells whether there is an image, so the plan can carry deferred bytes.
        if (const std::optional<qint64> size = item.imageDataByteCount())
            return Plan{Kind::Image, {}, item.deferredImageData(), *size, item.imageDigest()};
    }
    return Plan{};
}

bool DetailsCopyAction::perform(const Plan &plan, PasteboardWriter &writer) {
    switch (plan.kind) {
    case Kind::Text:
        return writer.writeText(plan.text);
    case Kind::File:
        return writer.writeFile(plan.text);
    case Kind::Image:
        return writer.writeImage(plan.image, plan.imageByteCount, plan.imageDigest);
    case Kind::Nothing:
        break;
    }
    return false;
}

bool DetailsCopyAction::copyText(const QString &text, PasteboardWriter &writer) {
    return writer.writeText(text);
}
