/*
 * Sends bytes to requestors in pieces, where each deletion of the property asks for the next
 * piece. A send starts as Announced, becomes Started on its first deletion, or Queued while too
 * many are running, and is forgotten after its empty final piece. One given up early becomes
 * Ended: its bytes go, but its record stays to answer one more deletion. The counters must change
 * together with the state, and the announced count includes queued sends.
 */
#include "platform/clipboard/IncrementalSends.h"

#include <algorithm>

IncrementalSends::IncrementalSends(Wire &wire, Limits limits)
    : m_wire(wire)
    , m_limits(limits) {}

bool IncrementalSends::add(quint32 requestor, quint32 property, quint32 type, Bytes bytes, quint64 sequence,
                           Clock::time_point now) {
    const Id id{requestor, property};
    // A property carries one transfer at a time, so a new request for the same pair replaces the
    // old send, whatever its state.
    if (m_sends.contains(id))
        remove(id);
    if (m_counts.announced >= m_limits.announced) {
        // The oldest request not taken goes: a requestor that reads takes its announcement at once.
        auto oldest = m_sends.end();
        for (auto it = m_sends.begin(); it != m_sends.end(); ++it) {
            if (it->state == State::Announced && (oldest == m_sends.end() || it->sequence < oldest->sequence))
                oldest = it;
        }
        if (oldest == m_sends.end())
            return false; // every one of them has asked for its first piece and waits its turn
        end(*oldest);
    }
    m_sends.insert(id, Send{requestor, property, type, std::move(bytes), 0, sequence, now, State::Announced});
    ++m_counts.announced;
    m_counts.peakAnnounced = std::max(m_counts.peakAnnounced, m_counts.announced);
    return true;
}

void IncrementalSends::deleted(quint32 requestor, quint32 property, Clock::time_point now) {
    const Id id{requestor, property};
    const auto found = m_sends.find(id);
    if (found == m_sends.end())
        return;
    Send &send = *found;
    switch (send.state) {
    case State::Ended:
        // It went before its end: the empty piece tells its requestor there is no more.
        m_wire.put(send.requestor, send.property, send.type, {});
        remove(id);
        return;
    case State::Announced:
        // If two sends may run and both places are taken, a third is queued here and gets its
        // first piece from startQueued() once a place is free.
        if (m_counts.started < m_limits.started) {
            --m_counts.announced;
            ++m_counts.started;
            m_counts.peakStarted = std::max(m_counts.peakStarted, m_counts.started);
            send.state = State::Started;
            putNext(send, now);
        } else {
            send.state = State::Queued;
            m_queue.append(id);
        }
        return;
    case State::Queued:
        // Nothing has been put for it since its first deletion, so another one asks for nothing
        // new.
        return;
    case State::Started:
        putNext(send, now);
        return;
    }
}

void IncrementalSends::putNext(Send &send, Clock::time_point now) {
    // Were pieceBytes 100, an answer of 250 bytes would go out as 100, 100, 50 and 0. The offset
    // then equals the size, which is what makes the last length zero. An empty answer ends with
    // its very first piece.
    const qsizetype length = std::min(pieceBytes, send.bytes->size() - send.offset);
    // The last piece is followed by an empty one, which ends the transfer.
    m_wire.put(send.requestor, send.property, send.type,
               QByteArrayView(send.bytes->constData() + send.offset, length));
    send.offset += length;
    send.lastActivity = now;
    if (length == 0) {
        // This erases the entry `send` refers to, so neither the code below nor a caller may use
        // it afterwards.
        remove({send.requestor, send.property});
        startQueued(now);
    }
}

void IncrementalSends::startQueued(Clock::time_point now) {
    // Both conditions are tested afresh on each pass, because putNext() may finish an empty answer
    // at once and come back into this function.
    while (!m_queue.isEmpty() && m_counts.started < m_limits.started) {
        const Id id = m_queue.takeFirst();
        const auto found = m_sends.find(id);
        if (found == m_sends.end() || found->state != State::Queued)
            continue;
        --m_counts.announced;
        ++m_counts.started;
        m_counts.peakStarted = std::max(m_counts.peakStarted, m_counts.started);
        found->state = State::Started;
        putNext(*found, now);
    }
}

void IncrementalSends::end(Send &send) {
    if (send.state == State::Started)
        --m_counts.started;
    else if (send.state == State::Announced || send.state == State::Queued)
        --m_counts.announced;
    else
        return;
    send.state = State::Ended;
    // The bytes are let go of now, as the closing piece needs only the property and its type.
    send.bytes.reset();
    m_ended.append({send.requestor, send.property});
    ++m_counts.ended;
    // Ended records are bounded too: the oldest is forgotten, and a later deletion of its property
    // then goes unanswered.
    if (m_counts.ended > m_limits.ended)
        remove(m_ended.constFirst());
}

void IncrementalSends::remove(const Id &id) {
    const auto found = m_sends.find(id);
    if (found == m_sends.end())
        return;
    switch (found->state) {
    case State::Announced:
        --m_counts.announced;
        break;
    case State::Queued:
        --m_counts.announced;
        m_queue.removeOne(id);
        break;
    case State::Started:
        --m_counts.started;
        break;
    case State::Ended:
        --m_counts.ended;
        m_ended.removeOne(id);
        break;
    }
    // Copied first, since erasing the entry invalidates `found`.
    const quint32 requestor = found->requestor;
    m_sends.erase(found);
    m_wire.release(requestor);
}

void IncrementalSends::requestorGone(quint32 requestor) {
    // The keys are gathered first because remove() erases from the container being walked.
    QList<Id> gone;
    for (auto it = m_sends.cbegin(); it != m_sends.cend(); ++it) {
        if (it->requestor == requestor)
            gone.append(it.key());
    }
    for (const Id &id : std::as_const(gone))
        remove(id);
    // Removing started sends may have freed places for other requestors' queued ones.
    if (!gone.isEmpty())
        startQueued(Clock::now());
}

void IncrementalSends::dropStale(Clock::time_point now) {
    QList<Id> stale;
    for (auto it = m_sends.cbegin(); it != m_sends.cend(); ++it) {
        // Queued sends are spared: they wait for a free place here, not for their requestor. Ended
        // ones have already been given up.
        if ((it->state == State::Announced || it->state == State::Started) &&
            now - it->lastActivity > m_limits.stale)
            stale.append(it.key());
    }
    for (const Id &id : std::as_const(stale)) {
        if (const auto found = m_sends.find(id); found != m_sends.end())
            end(*found);
    }
    if (!stale.isEmpty())
        startQueued(now);
}

std::optional<IncrementalSends::Clock::time_point> IncrementalSends::nextCheck() const {
    // Ended sends alone need no timer, as dropStale() passes over them. Queued ones are covered by
    // the announced count.
    if (m_counts.announced == 0 && m_counts.started == 0)
        return std::nullopt;
    return Clock::now() + std::chrono::seconds(1);
}
