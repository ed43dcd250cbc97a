#pragma once

#include "platform/clipboard/ClipboardAnswerSource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// The answers the clipboard manager makes of its kept copies (ClipboardAnswerSource): each made
// once per source and type, on a thread of its own (a few at a time), and shared by every paste
// of it and by the sends of those pastes. Everything but the jobs runs on the manager's loop.
//
// Memory is bounded by one byte count for every answer this holds: those kept for later pastes
// and those still being sent. An answer in use by a send is never let go of (so never made again
// while in use); the others go least recently used first once the bound is passed. A new answer
// is only started while what is held leaves room, so that at worst this holds the bound plus the
// answers being made. An answer larger than the bound on its own is still made, shared by the
// pastes that wait for it, and let go of once nothing sends it.
class ClipboardAnswerCache {
public:
    // Shared with the sends: one still held by a send is in use.
    using Bytes = std::shared_ptr<const QByteArray>;
    using Source = std::shared_ptr<const ClipboardAnswerSource>;
    // A source's answer for a type; the type is empty where one answer serves every type.
    using Key = std::pair<const ClipboardAnswerSource *, QString>;
    struct Limits {
        qint64 bytes = 256 * 1024 * 1024;
        std::size_t jobs = 4;
    };
    // An answer made: null when it could not be (the source gone, the picture unreadable).
    struct Made {
        Key key;
        Bytes bytes;
    };

    // `wake` is called on a job's thread once its answer is made, for takeMade() on the loop.
    ClipboardAnswerCache(Limits limits, std::function<void()> wake);
    ~ClipboardAnswerCache();
    ClipboardAnswerCache(const ClipboardAnswerCache &) = delete;
    ClipboardAnswerCache &operator=(const ClipboardAnswerCache &) = delete;

    static Key keyOf(const ClipboardAnswerSource &source, const QString &type);

    // The answer when it is made (and marks it used); null otherwise.
    Bytes find(const Key &key);
    // Asks for the answer to be made, once: it waits its turn for a job and for room.
    void request(const Source &source, const QString &type);
    // Starts the answers asked for while jobs and room allow; one `wanted` no longer asks for is
    // not made.
    void startJobs(const std::function<bool(const Key &key)> &wanted);
    // The answers made since the last call, in the order they were made. Those let go of meanwhile
    // (clear()) are left out.
    QList<Made> takeMade();
    // Lets go of every answer, as the content they were made of is no longer served: the jobs are
    // given up, and answers still sent stay counted until their sends end.
    void clear();
    // Keeps within the bound: answers no send holds go, least recently used first.
    void trim();
    // The bytes of every answer held, in use or kept.
    qint64 heldBytes() const { return m_heldBytes; }
    qint64 peakHeldBytes() const { return m_peakHeldBytes; }
    // Whether the answer is asked for and waits for a job or for room.
    bool waitsItsTurn(const Key &key) const;
    // Gives every job up and waits for them; a conversion ends within a strip or a row.
    void stop();

private:
    struct Answer {
        Source source;
        QString type;
        Bytes bytes;     // once made
        quint64 job = 0; // the job making it; 0 once made or while it waits its turn
        quint64 lastUse = 0;
    };
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct Finished {
        quint64 job = 0;
        std::optional<QByteArray> bytes;
    };

    bool inUse(const Answer &answer) const { return answer.bytes && answer.bytes.use_count() > 1; }
    void count();

    Limits m_limits;
    std::function<void()> m_wake;
    std::map<Key, Answer> m_answers;
    // Answers let go of by clear() that sends still hold: counted until they end.
    std::list<Bytes> m_released;
    std::deque<Key> m_toMake;
    std::map<quint64, Job> m_jobs;
    quint64 m_nextJob = 1;
    quint64 m_uses = 0;
    qint64 m_heldBytes = 0;
    qint64 m_peakHeldBytes = 0;

    std::mutex m_mutex; // over m_finished, which the jobs hand their answers to
    std::deque<Finished> m_finished;
};
