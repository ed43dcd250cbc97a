/*
 * Receives selection data on a caller-supplied xcb connection and keeps no state between calls. A
 * caller waits with nextEvent(), tests what it returns with answer() or isNextPart(), and then
 * reads the bytes with takeProperty(). For an incremental transfer, receiveIncrementally() repeats
 * the last two steps, leaving the wait to its callback. Another thread can interrupt the wait
 * through wake() and the shared stopping flag.
 */
#include "platform/xcb/XcbSelectionTransfer.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

XcbSelectionTransfer::Event XcbSelectionTransfer::nextEvent(xcb_connection_t *connection, int wakeFd,
                                                            std::optional<Clock::time_point> deadline,
                                                            std::atomic<bool> &stopping,
                                                            const std::function<bool()> &endsWait) {
    const int fd = xcb_get_file_descriptor(connection);
    while (!stopping.load()) {
        // The queue is checked before sleeping because xcb may already have read events off the
        // socket while it waited for a reply. poll() would not report those.
        if (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            return Event(event);
        if (xcb_connection_has_error(connection)) {
            stopping.store(true); // the display is gone: nothing more will ever be read
            return nullptr;
        }
        int waitMs = -1;
        if (deadline) {
            // Rounding up keeps the wait from ending early: 0.3 ms left becomes a 1 ms poll, where
            // rounding down would give 0 and return before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return nullptr;
            waitMs = int(left);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // An interrupted poll leaves both revents at zero, so the loop goes round again and works
        // out the remaining time afresh.
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR)
            return nullptr;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Without this read the descriptor would stay readable and each later poll would
            // return at once.
            [[maybe_unused]] const ssize_t drained = ::read(wakeFd, &count, sizeof count);
            if (endsWait && endsWait())
                return nullptr;
        }
    }
    return nullptr;
}

// To stop a wait, set the stopping flag before calling this. A thread woken first could test the
// old flag and go back to sleep.
void XcbSelectionTransfer::wake(int wakeFd) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
}

const xcb_selection_notify_event_t *XcbSelectionTransfer::answer(const xcb_generic_event_t *event,
                                                                 xcb_window_t requestor, xcb_atom_t selection,
                                                                 xcb_atom_t target) {
    // The top bit marks events sent by another client, as a selection owner's answer is. Masking
    // turns 159 back into 31, the plain event code.
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
        return nullptr;
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
    // The property field is not compared, so a refusal, which carries no property, is returned too
    // and the caller must look for it. The result points into the event and lives only as long as
    // it does.
    if (notify->requestor != requestor || notify->selection != selection || notify->target != target)
        return nullptr;
    return notify;
}

bool XcbSelectionTransfer::isNextPart(const xcb_generic_event_t *event, xcb_window_t window,
                                      xcb_atom_t property) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    // Deleting the property raises the same event with another state, so without the state test
    // our own deletion would pass for a new part.
    return notify->window == window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
}

// An absent property gives empty bytes and a type of none; only a failed request gives nothing.
// The type pointer must not be null.
std::optional<QByteArray> XcbSelectionTransfer::takeProperty(xcb_connection_t *connection,
                                                             xcb_window_t window, xcb_atom_t property,
                                                             xcb_atom_t *type) {
    QByteArray bytes;
    uint32_t offset = 0; // in 32-bit units, as the protocol counts
    for (;;) {
        constexpr uint32_t chunk = 1u << 20; // 4 MB a request
        const XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, chunk),
            nullptr));
        if (!reply)
            return std::nullopt;
        *type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        bytes.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
        if (reply->bytes_after == 0)
            break;
        // While bytes remain, a reply is a full chunk, so the division is exact: a 10 MB property
        // is read at offsets 0, 1048576 and 2097152.
        offset += uint32_t(length) / 4;
    }
    xcb_delete_property(connection, window, property);
    // The deletion asks the owner for the next part. Left in xcb's buffer, it could keep both
    // sides waiting.
    xcb_flush(connection);
    return bytes;
}

std::optional<QByteArray>
XcbSelectionTransfer::receiveIncrementally(xcb_connection_t *connection, xcb_window_t window,
                                           xcb_atom_t property, const std::function<bool()> &awaitNextPart,
                                           qsizetype byteLimit, bool *overLimit) {
    QByteArray whole;
    for (;;) {
        if (!awaitNextPart())
            return std::nullopt;
        xcb_atom_t type = XCB_NONE;
        const std::optional<QByteArray> part = takeProperty(connection, window, property, &type);
        if (!part)
            return std::nullopt;
        if (part->isEmpty())
            return whole;
        // The limit itself is allowed: with a limit of 10 and 6 bytes held, a part of 4 is kept
        // and a part of 5 ends the transfer. A negative limit turns the test off.
        if (byteLimit >= 0 && whole.size() + part->size() > byteLimit) {
            if (overLimit)
                *overLimit = true;
            return std::nullopt;
        }
        whole.append(*part);
    }
}
