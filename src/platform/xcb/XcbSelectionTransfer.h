#pragma once

#include "platform/xcb/XcbDisplay.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// The receiving side of a selection transfer, as both clipboard connections (the reader and the
// manager) run it on their own threads and windows: waiting for events with a way to be woken,
// recognising the owner's answer, taking the transfer property, and the incremental transfer.
struct XcbSelectionTransfer {
    using Clock = std::chrono::steady_clock;
    using Event = XcbPtr<xcb_generic_event_t>;

    // The connection's next event. Nothing at the deadline (none: no deadline), once `stopping`
    // is set, when the connection breaks (`stopping` is then set: nothing more will ever be read),
    // or on a wake-up through `wakeFd` that `endsWait()` accepts. Wake-ups are drained.
    static Event nextEvent(xcb_connection_t *connection, int wakeFd,
                           std::optional<Clock::time_point> deadline, std::atomic<bool> &stopping,
                           const std::function<bool()> &endsWait);
    // Any thread: ends the current wait of nextEvent() on that descriptor.
    static void wake(int wakeFd);

    // The owner's answer to our request for `target` of `selection`, if the event is one.
    static const xcb_selection_notify_event_t *
    answer(const xcb_generic_event_t *event, xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target);
    // True when the event says a new value was written to the window's transfer property: the
    // next part of an incremental transfer.
    static bool isNextPart(const xcb_generic_event_t *event, xcb_window_t window, xcb_atom_t property);

    // Reads the transfer property whole (4 MB a request) and deletes it; `type` is its type.
    static std::optional<QByteArray> takeProperty(xcb_connection_t *connection, xcb_window_t window,
                                                  xcb_atom_t property, xcb_atom_t *type);

    // The rest of an incremental transfer: the owner writes one part at a time, each after the
    // previous one was deleted, and an empty part ends it. `awaitNextPart` waits for the next
    // part's notice (false: the owner stopped answering). Nothing when a part is missing or the
    // whole would pass `byteLimit` (`*overLimit` then set).
    static std::optional<QByteArray> receiveIncrementally(xcb_connection_t *connection, xcb_window_t window,
                                                          xcb_atom_t property,
                                                          const std::function<bool()> &awaitNextPart,
                                                          qsizetype byteLimit = -1,
                                                          bool *overLimit = nullptr);
};
