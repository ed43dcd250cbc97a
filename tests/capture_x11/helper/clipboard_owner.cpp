// A stand-in for another application in the session tests: shows a window with the WM_CLASS the
// test chooses, reports "active" once that window is in front, and on each "copy" line of its
// standard input puts the chosen MIME types on the clipboard and reports "owned". With
// --sequence it copies numbered texts at a fixed interval and reports when each went out, from the
// moment its window is in front, or with --start input from a "start" line on its standard input.
// It keeps owning the clipboard until its standard input closes.
//
// Three more roles need no window: --silent takes the clipboard and never answers a request for it,
// until its standard input closes; --slow-image offers one image type and, like an application
// that encodes a large picture only when it is asked for, answers a request for it only after the
// given milliseconds (reporting "asked" when the request comes), the offered types at once;
// --copy-text copies one text at once and ends as soon as another owner has taken over, when its
// standard input closes, or after --linger milliseconds (2000 unless told); --yield-when-asked
// copies a first text (as UTF8_STRING) and, once asked for that text, lets a second text of its own
// replace it on the clipboard (reporting "yielded") either before it answers what it was asked
// ("before") or right after ("after"); it answers every request for either text, owner or not.
//
// One more role pastes carelessly: --ask-carelessly asks for one target of the clipboard every
// 20 ms, at least COUNT times and on until its standard input closes, and reports "asking" once
// the server has its first request and "done" at the end; "never-reads" asks from one window and
// never takes an answer, "quits" asks each time from a new connection that ends at once, and
// "mid-incr" asks each time from a new connection that takes two pieces of a large answer, then
// ends. And --paste pastes the target whole on each "paste" line of its standard input, as an
// ordinary application does, reporting what it got and how long that took.
//
// Ending, it hands its clipboard over to the desktop's clipboard manager as every Qt application
// does; with --no-handover it ends at once instead, as a crash would. A "save TARGET" line asks the
// clipboard manager to save just that target first, and reports "saved" or "refused".
//
// Three roles stand in for other clients of the clipboard manager: --hold-manager takes the
// CLIPBOARD_MANAGER selection, as another clipboard manager starting would, reports "managing" and
// keeps it until its standard input closes; --save-targets asks the clipboard manager to save the
// clipboard naming one target, as only the clipboard's owner should, and reports "saved" or
// "refused"; --ask-many asks for one target COUNT times at once, each into a property of its own
// on one window, reports "asked" once the server has every request and "answered" once every one
// is answered or refused, and keeps the window until its standard input closes: "never-reads"
// takes nothing, "reads-once" takes each answer's announcement (asking for the first piece of a
// large one) and nothing more. --read-slowly pastes the target taking one piece every MS
// milliseconds, as a slow program over a slow link does, reporting "reading" once its first piece
// came and "read SIZE" at the end, until its standard input closes.
//
//   clipboard_owner --instance NAME --class NAME [--format MIME=FILE]... [--no-handover]
//   clipboard_owner --instance NAME --class NAME --sequence COUNT --interval MS --prefix TEXT
//                   [--start active|input]
//   clipboard_owner --silent
//   clipboard_owner --slow-image MS MIME FILE
//   clipboard_owner --copy-text TEXT [--linger MS] [--no-handover]
//   clipboard_owner --yield-when-asked before|after FIRST SECOND
//   clipboard_owner --ask-carelessly never-reads|quits|mid-incr TARGET COUNT
//   clipboard_owner --paste TARGET
//   clipboard_owner --hold-manager
//   clipboard_owner --save-targets TARGET
//   clipboard_owner --ask-many never-reads|reads-once TARGET COUNT
//   clipboard_owner --read-slowly TARGET MS

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

qint64 monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void say(const QByteArray &line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Owns the clipboard through a connection whose events are never read, so every request for its
// content stays unanswered.
int ownSilently() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "clipboard_owner: needs an X11 display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t *clipboard =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 9, "CLIPBOARD"), nullptr);
    xcb_set_selection_owner(connection, window, clipboard->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboard->atom), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    std::free(clipboard);
    if (!owned)
        return 2;
    say("owned");
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
    xcb_disconnect(connection);
    return 0;
}

// Tells the requestor its answer is in `property`, or with none that there is no answer.
void notifyRequestor(xcb_connection_t *connection, const xcb_selection_request_event_t &request,
                     xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Owns the clipboard with one image type, answering a request for it `delayMs` after it came.
int ownWithSlowImage(int delayMs, const QByteArray &type, const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray image = file.readAll();
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(connection, "TARGETS");
    const xcb_atom_t imageType = internAtom(connection, type);
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(connection);
    say("owned");

    auto answer = [&](const xcb_selection_request_event_t &request, bool refuse) {
        notifyRequestor(connection, request, refuse ? xcb_atom_t(XCB_NONE) : request.property);
    };
    // A plain request and a flag rather than an optional, which GCC takes for read uninitialised.
    xcb_selection_request_event_t delayed{};
    bool waiting = false;
    qint64 dueAt = 0;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int waitMs = -1;
        if (waiting)
            waitMs = int(std::max<qint64>(0, (dueAt - monotonicNanoseconds()) / 1'000'000));
        ::poll(fds, 2, waitMs);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                break;
        }
        if (waiting && monotonicNanoseconds() >= dueAt) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, delayed.requestor, delayed.property,
                                imageType, 8, uint32_t(image.size()), image.constData());
            answer(delayed, false);
            waiting = false;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                if (request.target == targets) {
                    const xcb_atom_t offered[] = {targets, imageType};
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor,
                                        request.property, XCB_ATOM_ATOM, 32, 2, offered);
                    answer(request, false);
                } else if (request.target == imageType && !waiting) {
                    say("asked");
                    delayed = request;
                    waiting = true;
                    dueAt = monotonicNanoseconds() + qint64(delayMs) * 1'000'000;
                } else {
                    answer(request, true);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            break;
    }
    xcb_disconnect(connection);
    return 0;
}

// Owns the clipboard with `first` through one window and, once asked for that text, hands the
// clipboard to a second window with `second`, before or after answering.
int yieldWhenAsked(bool beforeAnswering, const QByteArray &first, const QByteArray &second) {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t windows[2] = {xcb_generate_id(connection), xcb_generate_id(connection)};
    for (const xcb_window_t window : windows)
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(connection, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(connection, "TARGETS");
    const xcb_atom_t text = internAtom(connection, "UTF8_STRING");
    xcb_set_selection_owner(connection, windows[0], clipboard, XCB_CURRENT_TIME);
    xcb_discard_reply(connection, xcb_get_selection_owner(connection, clipboard).sequence);
    xcb_flush(connection);
    say("owned");

    auto answer = [&](const xcb_selection_request_event_t &request) {
        const QByteArray &content = request.owner == windows[0] ? first : second;
        bool known = true;
        if (request.target == targets) {
            const xcb_atom_t offered[] = {targets, text};
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, 2, offered);
        } else if (request.target == text) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, text,
                                8, uint32_t(content.size()), content.constData());
        } else {
            known = false;
        }
        notifyRequestor(connection, request, known ? request.property : xcb_atom_t(XCB_NONE));
    };
    auto yield = [&] {
        xcb_set_selection_owner(connection, windows[1], clipboard, XCB_CURRENT_TIME);
        // A round trip: the server has handed the clipboard over once it returns.
        std::free(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard),
                                                nullptr));
        say("yielded");
    };
    bool yielded = false;
    QList<xcb_selection_request_event_t> held;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                break;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
                const bool forFirst = !yielded && request.owner == windows[0];
                if (forFirst && beforeAnswering)
                    held.append(request);
                else
                    answer(request);
                if (forFirst && request.target == text) {
                    yield();
                    yielded = true;
                    for (const xcb_selection_request_event_t &waiting : std::as_const(held))
                        answer(waiting);
                    held.clear();
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection))
            break;
    }
    xcb_disconnect(connection);
    return 0;
}

// A requestor's connection and window, asking for `target` of the clipboard into one property.
struct Requestor {
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;

    Requestor(const QByteArray &targetName, const QByteArray &propertyName) {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard = internAtom(connection, "CLIPBOARD");
        target = internAtom(connection, targetName);
        property = internAtom(connection, propertyName);
        incr = internAtom(connection, "INCR");
    }
    ~Requestor() { xcb_disconnect(connection); }
    bool isConnected() const { return !xcb_connection_has_error(connection); }

    // Asks, and returns once the server has the request.
    void ask() {
        xcb_convert_selection(connection, window, clipboard, target, property, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Waits up to 30 s for an event `accept` takes.
    template <typename Accept> xcb_generic_event_t *next(Accept accept) {
        const qint64 due = monotonicNanoseconds() + 30'000'000'000LL;
        while (monotonicNanoseconds() < due && !xcb_connection_has_error(connection)) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                if (accept(event))
                    return event;
                std::free(event);
                continue;
            }
            pollfd fds[1] = {{xcb_get_file_descriptor(connection), POLLIN, 0}};
            ::poll(fds, 1, 100);
        }
        return nullptr;
    }

    // Takes (deletes) the property: its bytes, and its type in `type`.
    QByteArray take(xcb_atom_t *type = nullptr) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
            nullptr);
        if (type)
            *type = reply ? reply->type : xcb_atom_t(XCB_NONE);
        const QByteArray bytes = reply ? QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                                    xcb_get_property_value_length(reply))
                                       : QByteArray();
        std::free(reply);
        xcb_flush(connection);
        return bytes;
    }

    // The answer, or at most `pieces` pieces of a large one; nothing when refused or a piece does
    // not come in time.
    std::optional<QByteArray> receive(int pieces = -1) {
        // The answer to this request: the number of a window whose requestor has gone may be given
        // to this one, and with it late answers to that requestor's requests.
        xcb_generic_event_t *notified = next([&](xcb_generic_event_t *e) {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(e);
            return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == target &&
                   (notify->property == property || notify->property == XCB_NONE);
        });
        const bool answered =
            notified && reinterpret_cast<xcb_selection_notify_event_t *>(notified)->property != XCB_NONE;
        std::free(notified);
        if (!answered)
            return std::nullopt;
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes = take(&type); // deleting the announcement asks for the first piece
        if (type != incr)
            return bytes;
        bytes.clear();
        for (int piece = 0; piece != pieces; ++piece) {
            xcb_generic_event_t *event = next([&](xcb_generic_event_t *e) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == property &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return std::nullopt;
            std::free(event);
            const QByteArray part = take();
            if (part.isEmpty())
                return bytes;
            bytes += part;
        }
        return bytes;
    }
};

// Whether standard input has ended, without waiting.
bool inputEnded() {
    pollfd fds[1] = {{STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 1, 0) <= 0 || !(fds[0].revents & (POLLIN | POLLHUP)))
        return false;
    char buffer[256];
    return ::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0;
}

int askCarelessly(const QByteArray &mode, const QByteArray &target, int count) {
    std::optional<Requestor> lasting;
    if (mode == "never-reads") {
        lasting.emplace(target, "CARELESS_PASTE");
        if (!lasting->isConnected())
            return 2;
    } else if (mode != "quits" && mode != "mid-incr") {
        return 2;
    }
    bool ended = false;
    for (int asked = 0; asked < count || !ended; ++asked) {
        if (lasting) {
            lasting->ask();
        } else {
            Requestor once(target, "CARELESS_PASTE");
            if (!once.isConnected())
                return 2;
            once.ask();
            if (mode == "mid-incr")
                once.receive(2);
        }
        if (asked == 0)
            say("asking");
        ::usleep(20'000);
        ended = ended || inputEnded();
    }
    say("done");
    return 0;
}

// Pastes the target on each "paste" line of standard input, reporting "pasted SIZE NANOSECONDS
// MD5" (the time from asking to the last piece) or "failed".
int pasteOnInput(const QByteArray &target) {
    Requestor requestor(target, "ORDINARY_PASTE");
    if (!requestor.isConnected())
        return 2;
    say("ready");
    QByteArray pending;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count <= 0)
            return 0;
        pending.append(buffer, count);
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n')).trimmed();
            pending.remove(0, pending.indexOf('\n') + 1);
            if (line != "paste")
                continue;
            const qint64 start = monotonicNanoseconds();
            requestor.ask();
            const std::optional<QByteArray> bytes = requestor.receive();
            const qint64 took = monotonicNanoseconds() - start;
            if (!bytes)
                say("failed");
            else
                say("pasted " + QByteArray::number(bytes->size()) + ' ' + QByteArray::number(took) + ' ' +
                    QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex());
        }
    }
}

// A window of a connection of its own, for the roles below.
struct Client {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_window_t window = XCB_NONE;

    Client() {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    }
    ~Client() { xcb_disconnect(connection); }
    bool isConnected() const { return !xcb_connection_has_error(connection); }
    // A round trip: the server has handled every request sent before once it returns.
    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

// Waits until standard input ends.
void waitForInputEnd() {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
    }
}

int holdManagerRole() {
    Client client;
    if (!client.isConnected())
        return 2;
    const xcb_atom_t manager = internAtom(client.connection, "CLIPBOARD_MANAGER");
    xcb_set_selection_owner(client.connection, client.window, manager, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        client.connection, xcb_get_selection_owner(client.connection, manager), nullptr);
    const bool owned = owner && owner->owner == client.window;
    std::free(owner);
    if (!owned)
        return 2;
    say("managing");
    waitForInputEnd();
    return 0;
}

int askToSaveTargets(const QByteArray &target) {
    Client client;
    if (!client.isConnected())
        return 2;
    const xcb_atom_t manager = internAtom(client.connection, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = internAtom(client.connection, "SAVE_TARGETS");
    const xcb_atom_t property = internAtom(client.connection, "SAVED_TARGETS");
    const xcb_atom_t named = internAtom(client.connection, target);
    xcb_change_property(client.connection, XCB_PROP_MODE_REPLACE, client.window, property, XCB_ATOM_ATOM, 32,
                        1, &named);
    xcb_convert_selection(client.connection, client.window, manager, saveTargets, property, XCB_CURRENT_TIME);
    xcb_flush(client.connection);
    const qint64 due = monotonicNanoseconds() + 30'000'000'000LL;
    while (monotonicNanoseconds() < due && client.isConnected()) {
        xcb_generic_event_t *event = xcb_poll_for_event(client.connection);
        if (!event) {
            pollfd fds[1] = {{xcb_get_file_descriptor(client.connection), POLLIN, 0}};
            ::poll(fds, 1, 100);
            continue;
        }
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        const bool answered =
            (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == saveTargets;
        const bool saved = answered && notify->property != XCB_NONE;
        std::free(event);
        if (answered) {
            say(saved ? "saved" : "refused");
            return 0;
        }
    }
    return 2;
}

int askMany(const QByteArray &mode, const QByteArray &targetName, int count) {
    const bool readsOnce = mode == "reads-once";
    if (!readsOnce && mode != "never-reads")
        return 2;
    Client client;
    if (!client.isConnected())
        return 2;
    const xcb_atom_t clipboard = internAtom(client.connection, "CLIPBOARD");
    const xcb_atom_t target = internAtom(client.connection, targetName);
    QList<xcb_intern_atom_cookie_t> cookies;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "CARELESS_" + QByteArray::number(::getpid()) + '_' + QByteArray::number(i);
        cookies << xcb_intern_atom(client.connection, 0, uint16_t(name.size()), name.constData());
    }
    QList<xcb_atom_t> properties;
    for (const xcb_intern_atom_cookie_t cookie : std::as_const(cookies)) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(client.connection, cookie, nullptr);
        properties << (reply ? reply->atom : xcb_atom_t(XCB_NONE));
        std::free(reply);
    }
    for (const xcb_atom_t property : std::as_const(properties))
        xcb_convert_selection(client.connection, client.window, clipboard, target, property,
                              XCB_CURRENT_TIME);
    client.sync();
    say("asked");
    int answered = 0;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(client.connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                break;
        }
        while (xcb_generic_event_t *event = xcb_poll_for_event(client.connection)) {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            // Taking the announcement (deleting the property) asks for the first piece.
            const bool answer =
                (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == target;
            if (answer && readsOnce && notify->property != XCB_NONE)
                std::free(xcb_get_property_reply(client.connection,
                                                 xcb_get_property(client.connection, 1, client.window,
                                                                  notify->property, XCB_GET_PROPERTY_TYPE_ANY,
                                                                  0, 1),
                                                 nullptr));
            std::free(event);
            if (answer && ++answered == count) {
                client.sync(); // what it took has reached the server
                say("answered");
            }
        }
        if (!client.isConnected())
            return 2;
    }
    return 0;
}

// Asks the clipboard manager to save this owner's clipboard naming only `target`, as an
// application hands over part of what it offers; the answer is reported by SaveAnswers.
void askToSaveOwnTargets(xcb_connection_t *connection, xcb_window_t window, const QByteArray &target) {
    const xcb_atom_t property = internAtom(connection, "OWN_SAVED_TARGETS");
    const xcb_atom_t named = internAtom(connection, target);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, 1, &named);
    xcb_convert_selection(connection, window, internAtom(connection, "CLIPBOARD_MANAGER"),
                          internAtom(connection, "SAVE_TARGETS"), property, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

// Reports the clipboard manager's answer to askToSaveOwnTargets(): "saved" or "refused".
class SaveAnswers : public QAbstractNativeEventFilter {
public:
    explicit SaveAnswers(xcb_connection_t *connection)
        : m_saveTargets(internAtom(connection, "SAVE_TARGETS")) {}
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<xcb_generic_event_t *>(message);
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->target == m_saveTargets)
            say(notify->property != XCB_NONE ? "saved" : "refused");
        return false;
    }

private:
    xcb_atom_t m_saveTargets;
};

int readSlowly(const QByteArray &target, int pieceMs) {
    Requestor requestor(target, "SLOW_PASTE");
    if (!requestor.isConnected())
        return 2;
    requestor.ask();
    xcb_generic_event_t *notified = requestor.next(
        [&](xcb_generic_event_t *e) { return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY; });
    const bool answered =
        notified && reinterpret_cast<xcb_selection_notify_event_t *>(notified)->property != XCB_NONE;
    std::free(notified);
    if (!answered)
        return 2;
    xcb_atom_t type = XCB_NONE;
    QByteArray bytes = requestor.take(&type);
    if (type == requestor.incr) {
        bytes.clear();
        for (bool first = true;; first = false) {
            xcb_generic_event_t *event = requestor.next([&](xcb_generic_event_t *e) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                       notify->atom == requestor.property && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return 2;
            std::free(event);
            if (first)
                say("reading");
            // The piece is taken only after a while.
            for (int waited = 0; waited < pieceMs; waited += 50) {
                if (inputEnded())
                    return 0;
                ::usleep(50'000);
            }
            const QByteArray part = requestor.take();
            if (part.isEmpty())
                break;
            bytes += part;
        }
    }
    say("read " + QByteArray::number(bytes.size()));
    waitForInputEnd();
    return 0;
}

} // namespace

// The end of the program: without a hand-over, before Qt's clipboard could offer its content.
int finish(int status, bool handOver) {
    if (!handOver) {
        std::fflush(stdout);
        std::_Exit(status);
    }
    return status;
}

int main(int argc, char **argv) {
    if (argc == 2 && QByteArray(argv[1]) == "--silent")
        return ownSilently();
    if (argc == 5 && QByteArray(argv[1]) == "--slow-image")
        return ownWithSlowImage(QByteArray(argv[2]).toInt(), QByteArray(argv[3]),
                                QString::fromLocal8Bit(argv[4]));
    if (argc == 3 && QByteArray(argv[1]) == "--paste")
        return pasteOnInput(QByteArray(argv[2]));
    if (argc == 5 && QByteArray(argv[1]) == "--ask-carelessly")
        return askCarelessly(QByteArray(argv[2]), QByteArray(argv[3]), QByteArray(argv[4]).toInt());
    if (argc == 2 && QByteArray(argv[1]) == "--hold-manager")
        return holdManagerRole();
    if (argc == 3 && QByteArray(argv[1]) == "--save-targets")
        return askToSaveTargets(QByteArray(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--read-slowly")
        return readSlowly(QByteArray(argv[2]), QByteArray(argv[3]).toInt());
    if (argc == 5 && QByteArray(argv[1]) == "--ask-many")
        return askMany(QByteArray(argv[2]), QByteArray(argv[3]), QByteArray(argv[4]).toInt());
    if (argc == 5 && QByteArray(argv[1]) == "--yield-when-asked")
        return yieldWhenAsked(QByteArray(argv[2]) == "before", QByteArray(argv[3]), QByteArray(argv[4]));
    bool handOver = true;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-handover") {
            handOver = false;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    QApplication application(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--copy-text") {
        const int linger =
            argc >= 5 && QByteArray(argv[3]) == "--linger" ? QByteArray(argv[4]).toInt() : 2000;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QString::fromLocal8Bit(argv[2]));
        QObject::connect(clipboard, &QClipboard::changed, [clipboard] {
            // Requests that came before the new owner may still be on their way.
            if (!clipboard->ownsClipboard())
                QTimer::singleShot(100, QCoreApplication::quit);
        });
        QTimer::singleShot(linger, QCoreApplication::quit);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read); // its end ends the program too
        QObject::connect(&input, &QSocketNotifier::activated, [&input] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
                input.setEnabled(false);
                QCoreApplication::quit();
            }
        });
        say("owned");
        return finish(application.exec(), handOver);
    }
    QByteArray instance = "clipboard_owner";
    QByteArray windowClass = "Clipboard_owner";
    QList<std::pair<QString, QString>> formats;
    int sequence = 0;
    int interval = 300;
    QString prefix = QStringLiteral("copy");
    bool startOnInput = false;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString option = arguments[i];
        const QString value = arguments[i + 1];
        if (option == QLatin1String("--instance"))
            instance = value.toLocal8Bit();
        else if (option == QLatin1String("--class"))
            windowClass = value.toLocal8Bit();
        else if (option == QLatin1String("--format"))
            formats.append({value.section(QLatin1Char('='), 0, 0), value.section(QLatin1Char('='), 1)});
        else if (option == QLatin1String("--sequence"))
            sequence = value.toInt();
        else if (option == QLatin1String("--interval"))
            interval = value.toInt();
        else if (option == QLatin1String("--prefix"))
            prefix = value;
        else if (option == QLatin1String("--start"))
            startOnInput = value == QLatin1String("input");
    }

    QWidget window;
    window.setWindowTitle(QString::fromLocal8Bit(windowClass));
    window.resize(320, 200);
    window.winId(); // the native window exists before it is shown, so its class is set in time
    auto *x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "clipboard_owner: needs an X11 display\n");
        return 2;
    }
    const QByteArray wmClass = instance + '\0' + windowClass + '\0';
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.constData());
    xcb_flush(x11->connection());
    SaveAnswers saveAnswers(x11->connection());
    application.installNativeEventFilter(&saveAnswers);

    auto copyFormats = [&] {
        auto *mime = new QMimeData;
        for (const auto &[type, path] : formats) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "clipboard_owner: cannot read %s\n", qPrintable(path));
                std::exit(2);
            }
            if (type == QLatin1String("text/plain"))
                mime->setText(QString::fromUtf8(file.readAll()));
            else
                mime->setData(type, file.readAll());
        }
        QGuiApplication::clipboard()->setMimeData(mime);
        say("owned");
    };

    int copied = 0;
    QTimer sequenceTimer;
    sequenceTimer.setTimerType(Qt::PreciseTimer);
    sequenceTimer.setInterval(interval);
    QObject::connect(&sequenceTimer, &QTimer::timeout, [&] {
        const QString text = QStringLiteral("%1 %2").arg(prefix).arg(copied);
        QGuiApplication::clipboard()->setText(text);
        say(QByteArray("copied ") + QByteArray::number(copied) + ' ' +
            QByteArray::number(monotonicNanoseconds()));
        if (++copied >= sequence) {
            sequenceTimer.stop();
            say("done");
        }
    });

    bool announced = false;
    auto announceActive = [&] {
        if (announced || !window.windowHandle() || !window.windowHandle()->isActive())
            return;
        announced = true;
        say("active");
        if (sequence > 0 && !startOnInput)
            sequenceTimer.start();
    };
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, announceActive);

    // Commands on standard input; its end ends the program.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n')).trimmed();
            pending.remove(0, pending.indexOf('\n') + 1);
            if (line == "copy")
                copyFormats();
            else if (line == "start" && sequence > 0 && !sequenceTimer.isActive() && copied == 0)
                sequenceTimer.start();
            else if (line.startsWith("save "))
                askToSaveOwnTargets(x11->connection(), xcb_window_t(window.winId()), line.mid(5));
        }
    });

    window.show();
    window.activateWindow();
    announceActive();
    return finish(application.exec(), handOver);
}
