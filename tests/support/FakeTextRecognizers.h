#pragma once

#include "platform/ocr/TextRecognizer.h"

#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

// Recognizers whose answer a test gives, made by a factory that remembers every recognizer it made
// and the thread each recognition ran on. The answer may run on any worker thread.
class FakeTextRecognizers {
public:
    using Answer = std::function<std::optional<QStringList>(const QImage &)>;

    struct Call {
        int recognizer; // index in order of making
        QThread *thread;
        QSize imageSize;
    };

    explicit FakeTextRecognizers(Answer answer)
        : m_answer(std::move(answer)) {}

    // The factory to hand to the code under test.
    std::function<std::unique_ptr<TextRecognizer>()> factory();

    int madeCount() const;
    std::vector<Call> calls() const;

private:
    class Recognizer;

    Answer m_answer;
    mutable QMutex m_mutex;
    int m_made = 0;
    std::vector<Call> m_calls;
};
