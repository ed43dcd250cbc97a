#pragma once

#include "capture/OCRFailure.h"

#include <QString>

#include <optional>

// The outcome of reading the text in an image: the text (never empty), a failure, or no text.
class OCRResult {
public:
    enum class Kind { text, failure, noText };

    static OCRResult recognized(QString text);
    static OCRResult failed(OCRFailure failure);
    static OCRResult noText();

    Kind kind() const { return m_kind; }
    // The recognized text; empty unless kind() is text.
    const QString &text() const { return m_text; }
    std::optional<OCRFailure> failure() const;

    // The outcome worded for the item details: the text itself, or a sentence about what went wrong.
    QString displayText() const;

    bool operator==(const OCRResult &other) const = default;

private:
    OCRResult(Kind kind, QString text, OCRFailure failure)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_failure(failure) {}

    Kind m_kind;
    QString m_text;
    OCRFailure m_failure;
};
