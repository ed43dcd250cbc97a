/*
 * Pairs each outcome of a reading with its payload and words it for display.
 */
#include "capture/OCRResult.h"

OCRResult OCRResult::recognized(QString text) {
    // The failure is a filler that failure() hides, but the defaulted operator== compares it, so
    // noText() and this must each keep theirs constant.
    return OCRResult(Kind::text, std::move(text), OCRFailure::unreadableImage);
}

OCRResult OCRResult::failed(OCRFailure failure) {
    return OCRResult(Kind::failure, {}, failure);
}

OCRResult OCRResult::noText() {
    return OCRResult(Kind::noText, {}, OCRFailure::unreadableImage);
}

std::optional<OCRFailure> OCRResult::failure() const {
    if (m_kind != Kind::failure)
        return std::nullopt;
    return m_failure;
}

QString OCRResult::displayText() const {
    switch (m_kind) {
    case Kind::text:
        return m_text;
    case Kind::noText:
        return QStringLiteral("No text found in this image.");
    case Kind::failure:
        break;
    }
    switch (m_failure) {
    case OCRFailure::unreadableImage:
        return QStringLiteral("Couldn't read this image to scan for text.");
    // Leaves the switch for the last return, which also covers any value outside the enum.
    case OCRFailure::recognitionFailed:
        break;
    }
    return QStringLiteral("Couldn't scan this image for text.");
}
