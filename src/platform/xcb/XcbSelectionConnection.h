#pragma once

#include "platform/xcb/XcbDisplay.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// A connection of our own to the display for a thread that reads one selection from its owners,
// as the clipboard reader and the clipboard manager each run one: a descriptor that wakes the
// thread's wait, an input-only window that hears its own property changes (the parts of an
// incremental transfer come so), XFixes notices of the selection's owner, the atoms by name, and
// the transfer of one target from the owner to that window. Everything but wake() and stop() runs
// on that one thread.
//
// An incremental transfer that is given up is drained, not left standing: its owner waits for each
// part to be deleted before it sends the next, and many owners serve nobody else meanwhile. So the
// parts that still come are deleted unread, as the connection's events are handled, until the
// owner ends the transfer, a part fails to come within the request's time-out for a part, or
// drainTimeLimit has passed.
class XcbSelectionConnection {
public:
    using Clock = std::chrono::steady_clock;
    using Event = XcbPtr<xcb_generic_event_t>;

    // How long a given-up incremental transfer is drained at most, however fast its parts come.
    static constexpr std::chrono::seconds drainTimeLimit{30};

    // Connects to the named display (DISPLAY when empty), makes the window and asks for notices of
    // the named selection's owner.
    XcbSelectionConnection(const QByteArray &displayName, const QByteArray &selection);
    ~XcbSelectionConnection();
    XcbSelectionConnection(const XcbSelectionConnection &) = delete;
    XcbSelectionConnection &operator=(const XcbSelectionConnection &) = delete;

    // False without a display that offers XFixes: nothing can be read.
    bool isReady() const { return m_ready; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    xcb_window_t window() const { return m_window; }
    xcb_atom_t selection() const { return m_selection; }
    // Another window like window(), for the requests of one transfer: an owner that sends an answer
    // in parts (xclip) takes any deletion on a window it sends to for the request of its next part,
    // so transfers that may overlap each write to a window of their own. releaseWindow() destroys
    // it, once the drain of a transfer given up on it (if any) is over.
    xcb_window_t makeWindow();
    void releaseWindow(xcb_window_t window);

    // The owner of a selection now (one round trip); nothing when the server does not answer.
    std::optional<xcb_window_t> owner(xcb_atom_t selection) const;
    // The event when it is an XFixes notice of the watched selection's owner.
    const xcb_xfixes_selection_notify_event_t *ownerNotice(const xcb_generic_event_t *event) const;
    // Asks for notices of another selection's owner too: set, its window destroyed, its client gone.
    void watchOwnerOf(xcb_atom_t selection);
    // The event when it is an XFixes notice of that selection's owner.
    const xcb_xfixes_selection_notify_event_t *ownerNoticeOf(const xcb_generic_event_t *event,
                                                             xcb_atom_t selection) const;
    // The mask that tells a client's resources apart: ids that agree outside it are one client's.
    uint32_t resourceIdMask() const;

    // The atom of a name (one round trip the first time); XCB_ATOM_NONE when it cannot be had.
    xcb_atom_t atom(const QByteArray &name);
    // The atoms of many names in one round trip.
    QList<xcb_atom_t> atoms(const QList<QByteArray> &names);
    // The names of atoms, those not known yet asked for together; empty for one without a name.
    QList<QString> names(const QList<xcb_atom_t> &atoms);
    QString nameOf(xcb_atom_t atom) { return names({atom}).constFirst(); }

    // Any thread: ends the current wait of nextEvent() when its `endsWait` accepts the wake-up.
    void wake();
    // Any thread: ends every wait at once, and for good.
    void stop();
    // Set by stop(), and when the display went away: nothing more will ever be read.
    bool isStopping() const { return m_stopping.load(); }

    // The next event. Nothing at the deadline (none: no deadline), once stopping, or on a wake-up
    // that `endsWait()` accepts, or when it accepts once a drain's part has been handled (the
    // drains' events are handled here, never returned). Wake-ups are drained.
    Event nextEvent(std::optional<Clock::time_point> deadline, const std::function<bool()> &endsWait = {});

    // One transfer of one target of the watched selection.
    struct Request {
        xcb_atom_t target = XCB_NONE;
        // Where the owner is asked to write: a property of the window (none: window()).
        xcb_window_t window = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        // How long the owner may take to answer the request, and each later part.
        std::chrono::milliseconds firstAnswer{1000};
        std::chrono::milliseconds eachPart{1000};
        // What the whole may hold; -1: no limit.
        qsizetype byteLimit = -1;
        // Only an answer that names this request's time and property counts: a connection that
        // gives requests up and asks again may hear late answers to the earlier ones.
        bool answerNamesRequest = false;
        // Events that come while the answer is read from the server go to `aside` as they come,
        // not once the read is over: for a reader that must react to them at once.
        bool asideWhileReading = false;
    };
    enum class Outcome {
        Received,
        Refused,    // the owner answered that it has no such target
        NoAnswer,   // the owner did not answer the request in time
        NoNextPart, // the owner stopped sending the parts of an incremental transfer (drained)
        OverLimit,  // the whole would pass the byte limit (drained)
        Abandoned,  // stopping, or `aside` gave the transfer up (drained)
        Failed,     // the property could not be read
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QByteArray bytes;
    };
    // Asks the selection's owner for the target and receives it, small or incremental. Every event
    // that is not part of the transfer goes to `aside`, which gives the transfer up by answering
    // false. An incremental transfer is received only at its end, a part of no length.
    Result transfer(const Request &request, const std::function<bool(Event &&event)> &aside);

    // A transfer in two halves, for a reader that asks several things at once and takes the
    // answers later: ask() sends the request (flush() sends it on its way; a drain on the same
    // window and property is given up, the property being the request's now), receive() takes the
    // answer. `answer` is the owner's answer when it came while something else was awaited (see
    // isAnswer()); without one receive() waits for it until `answerDue`.
    void ask(const Request &request);
    void flush();
    Result receive(const Request &request, Event answer, Clock::time_point answerDue,
                   const std::function<bool(Event &&event)> &aside);
    // Whether the event is the owner's answer to the request.
    bool isAnswer(const Request &request, const xcb_generic_event_t *event) const;
    // Inside an `aside` of receive() or transfer(): the wait in progress ends by `until` at the latest.
    void limitWait(Clock::time_point until);
    // Empties the property an answer no longer wanted was written to; an incremental answer is
    // drained. The first on window().
    void dropAnswer(xcb_atom_t property);
    void dropAnswer(const Request &request);
    // While a transfer given up on the window is drained: when it ends at the latest, should its
    // next part not come. Nothing once it is over.
    std::optional<Clock::time_point> drainDue(xcb_window_t window) const;
    bool isDraining(xcb_window_t window) const { return drainDue(window).has_value(); }

    // Asks who owns the watched selection once everything asked before has been handled by the
    // server: the owner that received those requests, unless it changed in between. ownerAsked()
    // takes the answer (waiting for it), forgetOwnerAsked() lets it go unread.
    xcb_get_selection_owner_cookie_t askOwner();
    std::optional<xcb_window_t> ownerAsked(xcb_get_selection_owner_cookie_t cookie,
                                           const std::function<bool(Event &&event)> &aside = {});
    void forgetOwnerAsked(xcb_get_selection_owner_cookie_t cookie);

private:
    // A given-up incremental transfer whose parts are deleted as they come.
    struct Drain {
        xcb_window_t window = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        std::chrono::milliseconds eachPart{1000};
        Clock::time_point partDue;
        Clock::time_point endBy;
        bool released = false; // its window is destroyed once the drain is over
    };

    xcb_window_t windowOf(const Request &request) const {
        return request.window != XCB_NONE ? request.window : m_window;
    }
    // The property has been deleted with parts of its transfer still to come.
    void drain(xcb_window_t window, xcb_atom_t property, std::chrono::milliseconds eachPart);
    // Deletes the part the event announces when it is one of a drain; false for any other event.
    bool takeDrainEvent(const xcb_generic_event_t *event);
    // Ends the drains whose owners have stopped sending or that have run too long.
    void expireDrains();
    void endDrain(qsizetype index);

    // Waits for an event `accept` takes; others go to `aside`. Nothing at the deadline (or an
    // earlier one set by limitWait(); `*timedOut` set), when `aside` gives up, or when stopping.
    Event waitFor(const std::function<bool(const xcb_generic_event_t *)> &accept, Clock::time_point deadline,
                  const std::function<bool(Event &&)> &aside, bool *timedOut);
    // Reads the property whole (4 MB a request) and deletes it; `type` is its type (none when it
    // is absent). Events that come meanwhile go to `aside`, when given.
    std::optional<QByteArray> takeProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t *type,
                                           const std::function<bool(Event &&)> *aside);
    // The reply to a request of this connection, waited for while events that come meanwhile go
    // to `aside` (a false answer of it noted in m_asideGaveUp); nothing when stopping or the
    // connection failed.
    void *awaitReply(unsigned int sequence, const std::function<bool(Event &&)> &aside);

    std::atomic<bool> m_stopping{false};
    int m_wake = -1;
    bool m_ready = false;
    xcb_connection_t *m_connection = nullptr;
    uint8_t m_xfixesFirstEvent = 0;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    std::optional<Clock::time_point> m_waitLimit;
    bool m_asideGaveUp = false;
    QList<Drain> m_drains;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
};
