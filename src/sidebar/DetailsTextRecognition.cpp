/*
 * Turns an item into one of five display states by way of stored text, a failure or an
 * asynchronous scan. process() clears the previous outcome and draws a new request id; the answer
 * brings that id back to handle(), which ignores it unless it is still the current one. onChanged
 * carries no result: its listener reads state() again.
 */
#include "sidebar/DetailsTextRecognition.h"

DetailsTextRecognition::DetailsTextRecognition(Recognize recognize, Save save)
    : m_recognize(std::move(recognize))
    , m_save(std::move(save)) {}

DetailsTextRecognition::State DetailsTextRecognition::state() const {
    if (!m_isImage)
        return State::Hidden;
    if (m_scanning)
        return State::Scanning;
    if (!m_text.isEmpty())
        return State::Text;
    return m_failure ? State::Failure : State::NoText;
}

QString DetailsTextRecognition::failureMessage(OCRFailure failure) {
    return failure == OCRFailure::unreadableImage
               ? QStringLiteral("Couldn't read this image to scan for text.")
               : QStringLiteral("Couldn't scan this image for text.");
}

void DetailsTextRecognition::process(const ItemPtr &item, bool force) {
    const QUuid request = QUuid::createUuid();
    m_requestId = request;
    m_scanning = false;
    m_failure.reset();
    m_text.clear();
    m_isImage = item && item->contentTypeInAnyCase() == StorageContentType::image;
    auto changed = [this] {
        if (onChanged)
            onChanged();
    };
    if (!m_isImage) {
        changed();
        return;
    }
    if (!force) {
        // Empty stored text counts as none, so the image is scanned again.
        if (const auto stored = item->extractedText(); stored && !stored->isEmpty()) {
            m_text = *stored;
            changed();
            return;
        }
    }
    const std::optional<QByteArray> bytes = item->imageData();
    if (!bytes) {
        m_failure = OCRFailure::unreadableImage;
        changed();
        return;
    }
    // Set and reported before the call, so that a recognizer answering at once leaves the final
    // state and not Scanning.
    m_scanning = true;
    changed();
    std::weak_ptr<DetailsTextRecognition *> weak = m_self;
    m_recognize(*bytes, [weak, request, item](const OCRResult &result) {
        if (const auto self = weak.lock())
            (*self)->handle(result, request, item);
    });
}

void DetailsTextRecognition::handle(const OCRResult &result, const QUuid &request, const ItemPtr &item) {
    // After cancel() the optional is empty and equals no id.
    if (m_requestId != request)
        return; // a later request, or the pane has gone
    m_scanning = false;
    switch (result.kind()) {
    case OCRResult::Kind::text:
        m_text = result.text();
        item->setExtractedText(result.text());
        // Refreshed before m_save(), so text and byte count go into the same save.
        item->refreshStoredDataByteCount();
        m_save();
        break;
    case OCRResult::Kind::failure:
        m_failure = result.failure();
        break;
    case OCRResult::Kind::noText:
        m_text.clear();
        break;
    }
    if (onChanged)
        onChanged();
}
