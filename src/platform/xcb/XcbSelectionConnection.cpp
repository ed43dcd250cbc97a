/*
 * Reads one X selection over a connection of its own and keeps the owner moving when a transfer is
 * given up. A transfer goes from ask() to receive(), which waits through waitFor() and nextEvent()
 * and then empties the written property with takeProperty(), part by part if the answer is
 * incremental. nextEvent() and awaitReply() offer events to takeDrainEvent() first, so the parts
 * of a drain are deleted only while the thread is in one of them. m_waitLimit and m_asideGaveUp
 * carry what an aside callback decided back to the wait or read that called it.
 */
#include "platform/xcb/XcbSelectionConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcbext.h> // xcb_poll_for_reply

XcbSelectionConnection::XcbSelectionConnection(const QByteArray &displayName, const QByteArray &selection) {
    // Non-blocking, so that neither a write in wake() nor a read in nextEvent() can hold its
    // thread up.
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const XcbDisplay display = XcbDisplay::connect(displayName);
    m_connection = display.connection;
    // An early return leaves m_ready false, and the destructor copes with whichever of the two
    // resources was obtained.
    if (m_wake < 0 || !m_connection)
        return;
    const std::optional<uint8_t> xfixesFirstEvent = XcbDisplay::startXfixes(m_connection);
    if (!xfixesFirstEvent)
        return;
    m_xfixesFirstEvent = *xfixesFirstEvent;
    m_root = display.screen->root;
    m_selection = atom(selection);
    m_incr = atom("INCR");

    m_window = makeWindow();
    xcb_xfixes_select_selection_input(m_connection, m_window, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // A round trip: the window and the notices are in place once it returns.
    m_ready = owner(m_selection).has_value() && !xcb_connection_has_error(m_connection);
}

XcbSelectionConnection::~XcbSelectionConnection() {
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_wake >= 0)
        ::close(m_wake);
}

xcb_window_t XcbSelectionConnection::makeWindow() {
    // The id is made on the client's side, so creating a window needs no round trip. The window is
    // not mapped; it exists to hold properties and to receive events.
    const xcb_window_t window = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE; // incremental transfers announce parts so
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return window;
}

void XcbSelectionConnection::releaseWindow(xcb_window_t window) {
    if (window == XCB_NONE || window == m_window)
        return;
    // The deletions that keep a drained owner going are made on this window, so it has to outlive
    // the drain. Its destruction is then left to endDrain().
    for (Drain &drain : m_drains) {
        if (drain.window == window) {
            drain.released = true;
            return;
        }
    }
    xcb_destroy_window(m_connection, window);
    xcb_flush(m_connection);
}

// Two kinds of nothing are kept apart here: an empty optional means the reply failed, while a
// contained XCB_NONE means that the selection has no owner.
std::optional<xcb_window_t> XcbSelectionConnection::owner(xcb_atom_t selection) const {
    const XcbPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    if (!reply)
        return std::nullopt;
    return reply->owner;
}

const xcb_xfixes_selection_notify_event_t *
XcbSelectionConnection::ownerNotice(const xcb_generic_event_t *event) const {
    // The top bit of response_type marks an event sent by another client through SendEvent;
    // masking it off leaves the event's number. Extension events are numbered from the base that
    // startXfixes() returned.
    if ((event->response_type & 0x7f) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return nullptr;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    return notify->selection == m_selection ? notify : nullptr;
}

void XcbSelectionConnection::watchOwnerOf(xcb_atom_t selection) {
    xcb_xfixes_select_selection_input(m_connection, m_window, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(m_connection);
}

const xcb_xfixes_selection_notify_event_t *
XcbSelectionConnection::ownerNoticeOf(const xcb_generic_event_t *event, xcb_atom_t selection) const {
    if ((event->response_type & 0x7f) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return nullptr;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    return notify->selection == selection ? notify : nullptr;
}

// Two ids a and b belong to one client when a & ~mask equals b & ~mask. With a mask of 0x1fffff,
// 0x2400001 and 0x2400007 both give 0x2400000, while 0x2600001 gives 0x2600000 and so is another
// client's.
uint32_t XcbSelectionConnection::resourceIdMask() const {
    return xcb_get_setup(m_connection)->resource_id_mask;
}

xcb_atom_t XcbSelectionConnection::atom(const QByteArray &name) {
    const auto known = m_atoms.constFind(name);
    if (known != m_atoms.constEnd())
        return *known;
    const xcb_atom_t value = XcbDisplay::internAtom(m_connection, name.constData());
    // A failure is not remembered, so the next call asks the server again. A success fills both
    // tables, which saves names() a request for this atom later.
    if (value != XCB_NONE) {
        m_atoms.insert(name, value);
        m_names.insert(value, QString::fromLatin1(name));
    }
    return value;
}

QList<xcb_atom_t> XcbSelectionConnection::atoms(const QList<QByteArray> &names) {
    QList<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    // All requests are sent before the first reply is read; reading inside this loop would cost a
    // round trip for each name.
    for (const QByteArray &name : names)
        cookies << xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData());
    QList<xcb_atom_t> found;
    found.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (value != XCB_ATOM_NONE) {
            m_atoms.insert(names[i], value);
            m_names.insert(value, QString::fromLatin1(names[i]));
        }
        // A failed name still takes its place as XCB_ATOM_NONE, so that found[i] always belongs to
        // names[i].
        found << value;
    }
    return found;
}

QList<QString> XcbSelectionConnection::names(const QList<xcb_atom_t> &atoms) {
    QList<xcb_atom_t> unnamed;
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t value : atoms) {
        // unnamed and cookies grow in step, so one index serves both. Duplicates are asked for
        // once: for the unknown atoms {300, 300} one request goes out, yet the result below has
        // two entries.
        if (value != XCB_NONE && !m_names.contains(value) && !unnamed.contains(value)) {
            unnamed << value;
            cookies << xcb_get_atom_name(m_connection, value);
        }
    }
    for (qsizetype i = 0; i < cookies.size(); ++i) {
        const XcbPtr<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, cookies[i], nullptr));
        // An atom whose reply failed stays out of the tables, so it comes back as an empty string
        // below and is asked for again next time.
        if (!reply)
            continue;
        const QString name = QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                                 xcb_get_atom_name_name_length(reply.get()));
        m_names.insert(unnamed[i], name);
        m_atoms.insert(name.toLatin1(), unnamed[i]);
    }
    QList<QString> found;
    found.reserve(atoms.size());
    for (const xcb_atom_t value : atoms)
        found << m_names.value(value);
    return found;
}

void XcbSelectionConnection::wake() {
    // The eventfd adds up what is written to it, so several wakes before the thread reads it merge
    // into a single wake-up.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void XcbSelectionConnection::stop() {
    // The flag is set before the wake-up, so that the woken thread finds it when nextEvent() tests
    // its loop condition again.
    m_stopping.store(true);
    wake();
}

XcbSelectionConnection::Event XcbSelectionConnection::nextEvent(std::optional<Clock::time_point> deadline,
                                                                const std::function<bool()> &endsWait) {
    const int fd = xcb_get_file_descriptor(m_connection);
    while (!m_stopping.load()) {
        expireDrains();
        // xcb's own queue is emptied before poll() is called: events already read from the socket
        // no longer make the descriptor readable, and poll() could sleep while they wait here.
        if (Event event{xcb_poll_for_event(m_connection)}) {
            if (!takeDrainEvent(event.get()))
                return event;
            // Handling a part may have ended a drain or moved its due time, which the caller may
            // be waiting for, so it is asked here as well as after a wake-up.
            if (endsWait && endsWait())
                return nullptr;
            continue;
        }
        if (xcb_connection_has_error(m_connection)) {
            m_stopping.store(true); // the display is gone: nothing more will ever be read
            return nullptr;
        }
        int waitMs = -1;
        if (deadline) {
            // Rounded up, so that 0.4 ms left waits 1 ms. Rounding down would make it 0 and report
            // the deadline before it was reached.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return nullptr;
            waitMs = int(left);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // A signal that interrupts poll() is no failure: revents is still zero, and the loop works
        // out the remaining time afresh.
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR)
            return nullptr;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading sets the counter back to zero; left unread, it would make every later poll()
            // return at once. A wake-up that endsWait does not accept is used up here and the wait
            // goes on.
            [[maybe_unused]] const ssize_t drained = ::read(m_wake, &count, sizeof count);
            if (endsWait && endsWait())
                return nullptr;
        }
    }
    return nullptr;
}

XcbSelectionConnection::Event
XcbSelectionConnection::waitFor(const std::function<bool(const xcb_generic_event_t *)> &accept,
                                Clock::time_point deadline, const std::function<bool(Event &&)> &aside,
                                bool *timedOut) {
    *timedOut = false;
    // A limit belongs to one wait only, so what an earlier wait left behind is cleared. due() is
    // worked out again for every event, which lets an aside that calls limitWait() shorten the
    // wait it was called from.
    m_waitLimit.reset();
    const auto due = [&] { return m_waitLimit ? std::min(deadline, *m_waitLimit) : deadline; };
    while (Event event = nextEvent(due())) {
        if (accept(event.get()))
            return event;
        if (!aside(std::move(event)))
            return nullptr;
    }
    *timedOut = !m_stopping.load();
    return nullptr;
}

void XcbSelectionConnection::limitWait(Clock::time_point until) {
    // Within one wait the limit can only move closer: after limits 300 ms and then 500 ms away,
    // the one at 300 ms stands.
    m_waitLimit = m_waitLimit ? std::min(*m_waitLimit, until) : until;
}

void *XcbSelectionConnection::awaitReply(unsigned int sequence, const std::function<bool(Event &&)> &aside) {
    const int fd = xcb_get_file_descriptor(m_connection);
    xcb_flush(m_connection); // a plain wait for a reply sends the request; this one must too
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        // Reads what the server has sent so far, without waiting.
        if (xcb_poll_for_reply(m_connection, sequence, &reply, &error)) {
            // On a protocol error the reply is null, so callers see an error and a lost connection
            // alike as no reply.
            std::free(error);
            return reply;
        }
        // Takes only events that the reply poll above has already read in. Reading the socket here
        // could bring in the reply as well, and the poll() below would then wait for data that had
        // already arrived.
        while (Event event{xcb_poll_for_queued_event(m_connection)}) {
            // When aside answers false, that is only noted: the reply is still on its way and has
            // to be collected, so the caller decides once the read is over.
            if (!takeDrainEvent(event.get()) && !aside(std::move(event)))
                m_asideGaveUp = true;
        }
        if (m_stopping.load() || xcb_connection_has_error(m_connection)) {
            // Tells xcb to throw the reply away if it still comes, since nobody will collect it
            // from its queue.
            xcb_discard_reply(m_connection, sequence);
            return nullptr;
        }
        // Only the server's data ends this wait, as it ends a plain wait for a reply: the server
        // answers every request.
        pollfd server{fd, POLLIN, 0};
        if (::poll(&server, 1, -1) < 0 && errno != EINTR) {
            xcb_discard_reply(m_connection, sequence);
            return nullptr;
        }
    }
}

std::optional<QByteArray> XcbSelectionConnection::takeProperty(xcb_window_t window, xcb_atom_t property,
                                                               xcb_atom_t *type,
                                                               const std::function<bool(Event &&)> *aside) {
    QByteArray bytes;
    uint32_t offset = 0; // in 32-bit units, as the protocol counts
    for (;;) {
        constexpr uint32_t chunk = 1u << 20; // 4 MB a request
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, chunk);
        const XcbPtr<xcb_get_property_reply_t> reply(
            aside ? static_cast<xcb_get_property_reply_t *>(awaitReply(cookie.sequence, *aside))
                  : xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply)
            return std::nullopt;
        *type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        bytes.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
        if (reply->bytes_after == 0)
            break;
        // The offset counts 4-byte units. A property of 10,000,000 bytes is read at offsets 0,
        // 1048576 and 2097152; the third read returns the last 1,611,392 bytes with bytes_after at
        // 0.
        offset += uint32_t(length) / 4;
    }
    // Deleted only after the last chunk has been read. In an incremental transfer this deletion
    // also asks the owner for its next part, which is why it is flushed at once.
    xcb_delete_property(m_connection, window, property);
    xcb_flush(m_connection);
    return bytes;
}

void XcbSelectionConnection::ask(const Request &request) {
    // Walks backwards because endDrain() removes the entry, which shifts those after it.
    for (qsizetype i = m_drains.size() - 1; i >= 0; --i) {
        if (m_drains[i].window == windowOf(request) && m_drains[i].property == request.property)
            endDrain(i);
    }
    // Clears what an earlier answer may have left in the property, so that it is not read as the
    // answer to this request. The request stays in xcb's buffer until something flushes it.
    xcb_delete_property(m_connection, windowOf(request), request.property);
    xcb_convert_selection(m_connection, windowOf(request), m_selection, request.target, request.property,
                          request.time);
}

void XcbSelectionConnection::flush() {
    xcb_flush(m_connection);
}

bool XcbSelectionConnection::isAnswer(const Request &request, const xcb_generic_event_t *event) const {
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
    if (notify->requestor != windowOf(request) || notify->selection != m_selection ||
        notify->target != request.target)
        return false;
    if (!request.answerNamesRequest)
        return true;
    // An answer to a request given up on earlier carries that request's time or property.
    const bool sameRequest =
        notify->time == request.time || notify->time == XCB_CURRENT_TIME || request.time == XCB_CURRENT_TIME;
    // A refusal names no property, so it has to pass here for receive() to report it.
    const bool sameProperty = notify->property == XCB_NONE || notify->property == request.property;
    return sameRequest && sameProperty;
}

void XcbSelectionConnection::dropAnswer(xcb_atom_t property) {
    // The other fields keep their defaults, so the window is window() and a drain allows 1000 ms
    // for each part.
    Request request;
    request.property = property;
    dropAnswer(request);
}

void XcbSelectionConnection::dropAnswer(const Request &request) {
    const xcb_window_t window = windowOf(request);
    // A read of length zero returns the property's type without its data, which is enough to tell
    // an absent property, a plain answer and an incremental one apart.
    const XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, request.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    if (!reply || reply->type == XCB_NONE)
        return;
    xcb_delete_property(m_connection, window, request.property);
    xcb_flush(m_connection);
    // Taking an incremental answer's announcement away asks its owner for the first part.
    if (reply->type == m_incr)
        drain(window, request.property, request.eachPart);
}

void XcbSelectionConnection::drain(xcb_window_t window, xcb_atom_t property,
                                   std::chrono::milliseconds eachPart) {
    if (m_stopping.load())
        return;
    const Clock::time_point now = Clock::now();
    // partDue moves on with every part that comes, but endBy stays fixed: an owner that sends a
    // part every 900 ms against a limit of 1000 ms is still dropped after drainTimeLimit.
    m_drains.append(Drain{window, property, eachPart, now + eachPart, now + drainTimeLimit, false});
}

bool XcbSelectionConnection::takeDrainEvent(const xcb_generic_event_t *event) {
    if (m_drains.isEmpty() || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    const auto found = std::find_if(m_drains.cbegin(), m_drains.cend(), [&](const Drain &drain) {
        return drain.window == notify->window && drain.property == notify->atom;
    });
    if (found == m_drains.cend())
        return false;
    const qsizetype index = found - m_drains.cbegin();
    if (notify->state != XCB_PROPERTY_NEW_VALUE)
        return true; // our own deletion
    // A copy, because endDrain() below removes the entry that found points to.
    const Drain drain = *found;
    // Its length alone: the part itself is not wanted.
    const XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, drain.window, drain.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    if (!reply) {
        endDrain(index);
        return true;
    }
    if (reply->type == XCB_NONE)
        return true; // the notice of a part deleted already
    // This deletion is what makes the owner send its next part. The part of no length is deleted
    // too, which leaves the property absent for later use.
    xcb_delete_property(m_connection, drain.window, drain.property);
    xcb_flush(m_connection);
    // No bytes were asked for, so bytes_after is the size of the whole part: 6000 for a part of
    // 6000 bytes.
    if (reply->bytes_after == 0)
        endDrain(index); // the part of no length that ends the transfer
    else
        m_drains[index].partDue = Clock::now() + drain.eachPart;
    return true;
}

void XcbSelectionConnection::expireDrains() {
    const Clock::time_point now = Clock::now();
    for (qsizetype i = m_drains.size() - 1; i >= 0; --i) {
        if (now >= std::min(m_drains[i].partDue, m_drains[i].endBy))
            endDrain(i);
    }
}

void XcbSelectionConnection::endDrain(qsizetype index) {
    // The entry leaves the list before its window is destroyed, so no drain is left that refers to
    // a window already gone.
    const Drain drain = m_drains.takeAt(index);
    if (drain.released) {
        xcb_destroy_window(m_connection, drain.window);
        xcb_flush(m_connection);
    }
}

std::optional<XcbSelectionConnection::Clock::time_point>
XcbSelectionConnection::drainDue(xcb_window_t window) const {
    const Clock::time_point now = Clock::now();
    for (const Drain &drain : m_drains) {
        const Clock::time_point due = std::min(drain.partDue, drain.endBy);
        // A drain past its time counts as over even if expireDrains() has not removed it yet, so
        // the answer does not depend on when nextEvent() last ran.
        if (drain.window == window && now < due)
            return due;
    }
    return std::nullopt;
}

// The request is only queued here. Its cookie should go to either ownerAsked() or
// forgetOwnerAsked(), or the reply stays in xcb's memory.
xcb_get_selection_owner_cookie_t XcbSelectionConnection::askOwner() {
    return xcb_get_selection_owner(m_connection, m_selection);
}

std::optional<xcb_window_t> XcbSelectionConnection::ownerAsked(xcb_get_selection_owner_cookie_t cookie,
                                                               const std::function<bool(Event &&)> &aside) {
    xcb_flush(m_connection);
    // Without an aside this is xcb's plain wait, and events that arrive meanwhile stay queued for
    // nextEvent().
    const XcbPtr<xcb_get_selection_owner_reply_t> reply(
        aside ? static_cast<xcb_get_selection_owner_reply_t *>(awaitReply(cookie.sequence, aside))
              : xcb_get_selection_owner_reply(m_connection, cookie, nullptr));
    if (!reply)
        return std::nullopt;
    return reply->owner;
}

void XcbSelectionConnection::forgetOwnerAsked(xcb_get_selection_owner_cookie_t cookie) {
    xcb_discard_reply(m_connection, cookie.sequence);
}

XcbSelectionConnection::Result XcbSelectionConnection::transfer(const Request &request,
                                                                const std::function<bool(Event &&)> &aside) {
    if (m_stopping.load())
        return {Outcome::Abandoned, {}};
    ask(request);
    flush();
    return receive(request, nullptr, Clock::now() + request.firstAnswer, aside);
}

XcbSelectionConnection::Result XcbSelectionConnection::receive(const Request &request, Event answer,
                                                               Clock::time_point answerDue,
                                                               const std::function<bool(Event &&)> &aside) {
    if (m_stopping.load())
        return {Outcome::Abandoned, {}};
    bool timedOut = false;
    // An answer handed in by the caller skips the wait, so answerDue and timedOut play no part
    // then.
    if (!answer) {
        answer = waitFor([&](const xcb_generic_event_t *event) { return isAnswer(request, event); },
                         answerDue, aside, &timedOut);
    }
    if (!answer)
        return {timedOut ? Outcome::NoAnswer : Outcome::Abandoned, {}};
    if (reinterpret_cast<const xcb_selection_notify_event_t *>(answer.get())->property == XCB_NONE)
        return {Outcome::Refused, {}};
    const xcb_window_t window = windowOf(request);
    // When null, takeProperty() uses xcb's plain wait, and events stay queued until the next
    // waitFor() passes them on.
    const std::function<bool(Event &&)> *readingAside = request.asideWhileReading ? &aside : nullptr;
    m_asideGaveUp = false;
    xcb_atom_t type = XCB_NONE;
    std::optional<QByteArray> bytes = takeProperty(window, request.property, &type, readingAside);
    if (!bytes)
        return {Outcome::Failed, {}};
    // A plain answer is complete at this point, so it is returned even if aside gave up during the
    // read.
    if (type != m_incr)
        return {Outcome::Received, std::move(*bytes)};
    // From here on the owner waits for each part to be deleted: a transfer given up is drained.
    const auto giveUp = [&](Outcome outcome) {
        drain(window, request.property, request.eachPart);
        return Result{outcome, {}};
    };
    if (m_asideGaveUp)
        return giveUp(Outcome::Abandoned);

    // Incremental: the owner writes one part at a time, each after the previous one was deleted,
    // and a part of no length ends it. The time-out applies to each part, not to the whole.
    QByteArray whole;
    // The announcement names a lower bound of the size: room for it at once spares copying a large
    // transfer over and over as it grows.
    if (bytes->size() >= qsizetype(sizeof(quint32))) {
        quint32 announced = 0;
        std::memcpy(&announced, bytes->constData(), sizeof announced);
        // The announced size comes from the owner, so it is capped before memory is set aside.
        // Without a byte limit, an announced 3,000,000,000 reserves 1,073,741,824 bytes; appending
        // can still grow past that.
        const qsizetype cap = request.byteLimit >= 0 ? request.byteLimit : qsizetype(1) << 30;
        whole.reserve(std::min<qsizetype>(qsizetype(announced), cap));
    }
    Clock::time_point partDue = Clock::now() + request.eachPart;
    for (;;) {
        const Event part = waitFor(
            [&](const xcb_generic_event_t *event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                // Our own deletions raise the same kind of event with the state
                // XCB_PROPERTY_DELETE, so only a new value counts as a part.
                return notify->window == window && notify->atom == request.property &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            },
            partDue, aside, &timedOut);
        if (!part)
            return giveUp(timedOut ? Outcome::NoNextPart : Outcome::Abandoned);
        const std::optional<QByteArray> piece = takeProperty(window, request.property, &type, readingAside);
        if (!piece)
            return {Outcome::Failed, {}};
        // A notice can outlive the part it announced (that of the announcement, or of a part taken
        // on an earlier notice): an absent property is no part, and never the end.
        const bool isPart = type != XCB_NONE;
        // The end is tested before the giving up: a finished transfer has no more parts to send,
        // and a drain would wait for one in vain.
        if (isPart && piece->isEmpty())
            return {Outcome::Received, std::move(whole)};
        if (m_asideGaveUp)
            return giveUp(Outcome::Abandoned);
        // partDue is left as it was, so notices without a part do not lengthen the time the owner
        // has.
        if (!isPart)
            continue;
        // The limit itself is allowed: with a limit of 1000 and 900 bytes held, a part of 100 is
        // taken and one of 101 ends the transfer. That part is already deleted, so the drain
        // starts with the next.
        if (request.byteLimit >= 0 && whole.size() + piece->size() > request.byteLimit)
            return giveUp(Outcome::OverLimit);
        whole.append(*piece);
        partDue = Clock::now() + request.eachPart;
    }
}
