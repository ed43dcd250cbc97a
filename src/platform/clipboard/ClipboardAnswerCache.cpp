/*
 * Makes answers on threads and keeps them for later pastes. request() records an empty entry and
 * queues its key, startJobs() gives queued keys a thread each, and the thread leaves its result in
 * m_finished and calls the wake function. takeMade() then joins the thread and moves the bytes
 * into the entry, where find() sees them. Only m_finished is shared with the jobs, under m_mutex,
 * so the other members must stay on one thread.
 */
#include "platform/clipboard/ClipboardAnswerCache.h"

#include <algorithm>

ClipboardAnswerCache::ClipboardAnswerCache(Limits limits, std::function<void()> wake)
    : m_limits(limits)
    , m_wake(std::move(wake)) {}

ClipboardAnswerCache::~ClipboardAnswerCache() {
    // The jobs use this object, so they must be joined before its members go; destroying a
    // joinable std::thread would also end the program.
    stop();
}

ClipboardAnswerCache::Key ClipboardAnswerCache::keyOf(const ClipboardAnswerSource &source,
                                                      const QString &type) {
    // The raw pointer is a usable identity because the entry's Answer owns its source: the address
    // cannot be reused while the entry exists.
    return {&source, source.answersEveryTypeAlike() ? QString() : type};
}

ClipboardAnswerCache::Bytes ClipboardAnswerCache::find(const Key &key) {
    const auto found = m_answers.find(key);
    if (found == m_answers.end() || !found->second.bytes)
        return nullptr;
    found->second.lastUse = ++m_uses;
    return found->second.bytes;
}

bool ClipboardAnswerCache::waitsItsTurn(const Key &key) const {
    const auto found = m_answers.find(key);
    return found != m_answers.end() && !found->second.bytes && found->second.job == 0;
}

void ClipboardAnswerCache::request(const Source &source, const QString &type) {
    const Key key = keyOf(*source, type);
    if (m_answers.count(key))
        return;
    m_answers.emplace(key, Answer{source, key.second, nullptr, 0, ++m_uses});
    m_toMake.push_back(key);
}

void ClipboardAnswerCache::startJobs(const std::function<bool(const Key &key)> &wanted) {
    trim();
    // The bytes of running jobs are unknown and not counted here. With the default limits and 255
    // MiB held, four jobs may still start together, and their answers then come on top of that.
    while (!m_toMake.empty() && m_jobs.size() < m_limits.jobs && m_heldBytes < m_limits.bytes) {
        const Key key = m_toMake.front();
        m_toMake.pop_front();
        const auto found = m_answers.find(key);
        if (found == m_answers.end() || found->second.bytes || found->second.job != 0)
            continue;
        if (!wanted(key)) {
            // Erasing the entry, not just skipping it, lets a later request() queue the same key
            // again.
            m_answers.erase(found);
            continue;
        }
        const quint64 id = m_nextJob++;
        Answer &answer = found->second;
        answer.job = id;
        // A picture's other types are converted from its own form when that is at hand already.
        std::optional<QByteArray> ownForm;
        const QString &ownType = answer.source->ownType();
        if (!ownType.isEmpty() && ownType != answer.type) {
            const auto own = m_answers.find(keyOf(*answer.source, ownType));
            if (own != m_answers.end() && own->second.bytes)
                ownForm = *own->second.bytes;
        }
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        // The thread owns its source, flag and own form, so clear() may erase the entry while the
        // job runs.
        std::thread thread([this, id, cancelled, source = answer.source, type = answer.type,
                            ownForm = std::move(ownForm)]() mutable {
            std::optional<QByteArray> bytes = source->make(type, std::move(ownForm), *cancelled);
            {
                const std::lock_guard lock(m_mutex);
                m_finished.push_back(Finished{id, std::move(bytes)});
            }
            // Called with m_mutex released, so takeMade() can proceed at once on the loop. The
            // function must not call takeMade() itself: the thread would then join itself.
            m_wake();
        });
        m_jobs.emplace(id, Job{std::move(thread), std::move(cancelled)});
    }
}

QList<ClipboardAnswerCache::Made> ClipboardAnswerCache::takeMade() {
    std::deque<Finished> finished;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping keeps the lock short and, above all, leaves it free during the joins below.
        finished.swap(m_finished);
    }
    QList<Made> made;
    for (Finished &done : finished) {
        if (const auto job = m_jobs.find(done.job); job != m_jobs.end()) {
            job->second.thread.join(); // it has handed its answer over
            m_jobs.erase(job);
        }
        // Looked up by job number, not by key: when a key was cleared and asked for again, the old
        // job's result must not fill the new entry. Numbers start at 1, so entries still waiting
        // (0) cannot match.
        const auto found = std::find_if(m_answers.begin(), m_answers.end(),
                                        [&](const auto &entry) { return entry.second.job == done.job; });
        if (found == m_answers.end())
            continue; // let go of meanwhile: its pastes were refused then
        const Key key = found->first;
        if (done.bytes) {
            found->second.job = 0;
            found->second.bytes = std::make_shared<const QByteArray>(std::move(*done.bytes));
            found->second.lastUse = ++m_uses;
            made.append(Made{key, found->second.bytes});
        } else {
            m_answers.erase(found); // perhaps the source answers again later
            made.append(Made{key, nullptr});
        }
    }
    count();
    return made;
}

// Cancelled jobs stay in m_jobs and keep taking up a place until takeMade() or stop() joins them,
// so clearing never blocks on a conversion.
void ClipboardAnswerCache::clear() {
    for (auto &[key, answer] : m_answers) {
        if (const auto job = m_jobs.find(answer.job); answer.job != 0 && job != m_jobs.end())
            job->second.cancelled->store(true);
        if (inUse(answer))
            m_released.push_back(answer.bytes);
    }
    m_answers.clear();
    m_toMake.clear();
    count();
}

void ClipboardAnswerCache::trim() {
    // A count of one means that only this list still holds the bytes, so their last send has
    // ended.
    m_released.remove_if([](const Bytes &bytes) { return bytes.use_count() == 1; });
    count();
    // With a bound of 100 and unused answers of 60, 30 and 40, oldest first, dropping the 60
    // leaves 70 and ends the loop. Were the 60 being sent, the 30 would go instead, leaving
    // exactly 100, which is within the bound.
    while (m_heldBytes > m_limits.bytes) {
        auto oldest = m_answers.end();
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if (it->second.bytes && !inUse(it->second) &&
                (oldest == m_answers.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        }
        if (oldest == m_answers.end())
            return; // everything held is being sent
        m_heldBytes -= oldest->second.bytes->size();
        m_answers.erase(oldest);
    }
}

void ClipboardAnswerCache::count() {
    qint64 total = 0;
    for (const auto &[key, answer] : m_answers) {
        if (answer.bytes)
            total += answer.bytes->size();
    }
    for (const Bytes &bytes : m_released)
        total += bytes->size();
    m_heldBytes = total;
    m_peakHeldBytes = std::max(m_peakHeldBytes, total);
}

void ClipboardAnswerCache::stop() {
    // Every flag is set before the first join, so the jobs wind down side by side and not one
    // after another.
    for (auto &[id, job] : m_jobs)
        job.cancelled->store(true);
    // Joined without m_mutex, which a job still needs to hand over its result; holding it here
    // would deadlock.
    for (auto &[id, job] : m_jobs)
        job.thread.join();
    m_jobs.clear();
    const std::lock_guard lock(m_mutex);
    m_finished.clear();
}
