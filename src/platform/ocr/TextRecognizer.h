#pragma once

#include <QImage>
#include <QStringList>

#include <optional>

// Reads the text lines in an image. One recognizer serves one thread: callers that work on several
// threads keep one recognizer per thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer();

    // The recognized lines in reading order (possibly none, possibly blank), or nothing when the
    // recognizer could not run (no engine, no language data, an engine error).
    virtual std::optional<QStringList> recognizeLines(const QImage &image) = 0;
};
