/*
 * Each recognizer carries its index and a reference to the object whose factory made it, and logs
 * its calls there. One mutex guards the call list and the counter, as recognizers may run on
 * several threads. That object must outlive its factory and recognizers.
 */
#include "support/FakeTextRecognizers.h"

#include <QMutexLocker>

class FakeTextRecognizers::Recognizer : public TextRecognizer {
public:
    Recognizer(FakeTextRecognizers &owner, int index)
        : m_owner(owner)
        , m_index(index) {}

    std::optional<QStringList> recognizeLines(const QImage &image) override {
        {
            QMutexLocker locker(&m_owner.m_mutex);
            m_owner.m_calls.push_back({m_index, QThread::currentThread(), image.size()});
        }
        // The lock is already released, so answers can run in parallel and may themselves call
        // calls() or madeCount() without a deadlock.
        return m_owner.m_answer(image);
    }

private:
    FakeTextRecognizers &m_owner;
    int m_index;
};

std::function<std::unique_ptr<TextRecognizer>()> FakeTextRecognizers::factory() {
    return [this]() -> std::unique_ptr<TextRecognizer> {
        QMutexLocker locker(&m_mutex);
        return std::make_unique<Recognizer>(*this, m_made++);
    };
}

int FakeTextRecognizers::madeCount() const {
    QMutexLocker locker(&m_mutex);
    return m_made;
}

std::vector<FakeTextRecognizers::Call> FakeTextRecognizers::calls() const {
    QMutexLocker locker(&m_mutex);
    return m_calls;
}
