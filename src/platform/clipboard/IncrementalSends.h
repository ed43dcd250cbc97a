#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// The large answers the clipboard manager sends piece by piece (the conventions' incremental
// transfer): the requestor is told the answer comes in pieces (the announcement), deletes the
// property to ask for each piece, and an empty piece ends the transfer. Nothing here talks to the
// display: what goes out goes through a Wire, which the manager writes to its connection.
//
// Careless requestors cost little and hold up no careful one:
// - A send holds no bytes of its own: the answer it sends is shared.
// - Announcements not taken yet are bounded (they hold nothing but that share); beyond the bound the
//   oldest one not taken goes, in the order the requests came, so a requestor that reads at once
//   is never displaced by ones that never read.
// - Sends under way are bounded too (each has a piece in its requestor's property); a requestor
//   that asks for its first piece while they are full waits its turn, and is never displaced.
// - A send whose requestor takes nothing for a while goes as well.
// A send that goes before its end keeps a small record, so that its requestor, should it ever ask
// for a piece, gets the empty one that ends the transfer rather than waiting for ever. Those
// records are bounded too; a requestor whose window goes is forgotten at once.
class IncrementalSends {
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::shared_ptr<const QByteArray>;

    static constexpr qsizetype pieceBytes = 256 * 1024;

    struct Limits {
        qsizetype announced = 1024; // announcements not taken yet, and requestors waiting their turn
        qsizetype started = 64;     // sends under way
        qsizetype ended = 4096;     // records of sends that went before their end
        std::chrono::milliseconds stale{10000};
    };

    // What a send does on the display.
    class Wire {
    public:
        virtual ~Wire() = default;
        // Writes a piece into the requestor's property; an empty one ends the transfer.
        virtual void put(quint32 requestor, quint32 property, quint32 type, QByteArrayView piece) = 0;
        // A send or record of this requestor is gone: the hold the caller took for it ends.
        virtual void release(quint32 requestor) = 0;
    };

    struct Counts {
        qsizetype announced = 0;
        qsizetype started = 0;
        qsizetype ended = 0;
        qsizetype peakAnnounced = 0;
        qsizetype peakStarted = 0;
    };

    IncrementalSends(Wire &wire, Limits limits);

    // Takes a send whose announcement the caller is about to write, holding the requestor for it
    // (see Wire::release). `sequence` orders requests as they came. A send already in the same
    // property is replaced: a requestor asking again wants the new answer. False when the bounds
    // leave no room (every announcement is waiting its turn): the caller refuses the request, and
    // its hold ends with it.
    bool add(quint32 requestor, quint32 property, quint32 type, Bytes bytes, quint64 sequence,
             Clock::time_point now);
    // The requestor deleted the property: its next piece, its first once there is room, or the
    // end of a send that went.
    void deleted(quint32 requestor, quint32 property, Clock::time_point now);
    // The requestor's window is gone: nothing more is sent to it.
    void requestorGone(quint32 requestor);
    // Sends whose requestor took nothing for a while go (keeping their records).
    void dropStale(Clock::time_point now);
    // When dropStale() has something to look at again; nothing while no send waits.
    std::optional<Clock::time_point> nextCheck() const;
    const Counts &counts() const { return m_counts; }

private:
    enum class State { Announced, Queued, Started, Ended };
    struct Send {
        quint32 requestor = 0;
        quint32 property = 0;
        quint32 type = 0;
        Bytes bytes; // none once ended
        qsizetype offset = 0;
        quint64 sequence = 0;
        Clock::time_point lastActivity;
        State state = State::Announced;
    };
    using Id = std::pair<quint32, quint32>; // requestor, property

    void end(Send &send);
    void remove(const Id &id);
    void startQueued(Clock::time_point now);
    void putNext(Send &send, Clock::time_point now);
    void recount();

    Wire &m_wire;
    Limits m_limits;
    QHash<Id, Send> m_sends;
    // Requestors that asked for their first piece while the sends under way were full, in order.
    QList<Id> m_queue;
    // Records of ended sends, oldest first.
    QList<Id> m_ended;
    Counts m_counts;
};
