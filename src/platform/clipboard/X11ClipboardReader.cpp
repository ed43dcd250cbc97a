#include "platform/clipboard/X11ClipboardReader.h"

#include "platform/xcb/XcbDisplay.h"
#include "platform/xcb/XcbSelectionTransfer.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <sys/eventfd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcClipboard, "kestrova.clipboard")

namespace {

using Clock = XcbSelectionTransfer::Clock;
using Event = XcbSelectionTransfer::Event;
template <typename Reply> using ReplyPtr = XcbPtr<Reply>;

// A new owner the reader has heard of and not read yet.
struct OwnerChange {
    xcb_window_t owner = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    bool initial = false;
};

} // namespace

// The reader's connection, window and atoms, and the selection protocol over them. Everything but
// the constructor, stop() and the destructor runs on the reader's thread.
class X11ClipboardReader::Connection : public ClipboardTargetSource {
public:
    Connection(ReadFunction read, std::chrono::milliseconds timeout, std::chrono::milliseconds imageTimeout)
        : m_read(std::move(read))
        , m_timeout(timeout)
        , m_imageTimeout(imageTimeout) {
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        const XcbDisplay display = XcbDisplay::connect();
        m_connection = display.connection;
        if (m_wake < 0 || !m_connection)
            return;
        const std::optional<uint8_t> xfixesFirstEvent = XcbDisplay::startXfixes(m_connection);
        if (!xfixesFirstEvent)
            return;
        m_xfixesFirstEvent = *xfixesFirstEvent;

        m_clipboard = intern("CLIPBOARD");
        m_targets = intern("TARGETS");
        m_incr = intern("INCR");
        for (int i = 0; i < transferPropertyCount; ++i)
            m_properties[i] = intern("_KESTROVA_CLIPBOARD_TRANSFER_" + QByteArray::number(i));

        const xcb_screen_t *screen = display.screen;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE; // incremental transfers announce chunks so
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_xfixes_select_selection_input(m_connection, m_window, m_clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
        if (!owner || xcb_connection_has_error(m_connection))
            return;
        // Whatever owns the clipboard now is read first, as the content found at start.
        m_pending = OwnerChange{owner->owner, XCB_CURRENT_TIME, true};
        m_ready = true;
    }

    ~Connection() override {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    bool isReady() const { return m_ready; }

    // Any thread: ends run() and every wait in it at once.
    void stop() {
        m_stopping.store(true);
        wake();
    }

    // Any thread: the current owner is read again, as the content found at start, once the read in
    // progress (if any) is over.
    void readCurrentAgain() {
        m_readAgain.store(true);
        wake();
    }

    void run(X11ClipboardReader *reader) {
        while (!m_stopping.load()) {
            if (!m_pending && m_readAgain.exchange(false)) {
                ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
                    m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
                if (owner)
                    m_pending = OwnerChange{owner->owner, XCB_CURRENT_TIME, true};
            }
            if (!m_pending) {
                Event event = nextEvent(std::nullopt);
                if (event)
                    noteOwnerChange(event.get());
                continue;
            }
            const OwnerChange change = *m_pending;
            m_pending.reset();
            Change read = readChange(change);
            if (m_stopping.load())
                return;
            QMetaObject::invokeMethod(
                reader, [reader, read = std::move(read)] { Q_EMIT reader->changeRead(read); },
                Qt::QueuedConnection);
        }
    }

    std::optional<QStringList> targets() override {
        const std::optional<QByteArray> bytes = convert(m_targets, m_timeout);
        if (!bytes)
            return std::nullopt;
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(bytes->constData());
        const int count = int(bytes->size() / sizeof(xcb_atom_t));
        QList<xcb_get_atom_name_cookie_t> cookies;
        QList<xcb_atom_t> unnamed;
        for (int i = 0; i < count; ++i) {
            if (atoms[i] != XCB_NONE && !m_names.contains(atoms[i]) && !unnamed.contains(atoms[i])) {
                unnamed << atoms[i];
                cookies << xcb_get_atom_name(m_connection, atoms[i]);
            }
        }
        for (int i = 0; i < cookies.size(); ++i) {
            ReplyPtr<xcb_get_atom_name_reply_t> name(
                xcb_get_atom_name_reply(m_connection, cookies[i], nullptr));
            if (name) {
                m_names.insert(unnamed[i], QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                               xcb_get_atom_name_name_length(name.get())));
            }
        }
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = m_names.value(atoms[i]);
            if (!name.isEmpty())
                names << name;
        }
        return names;
    }

    std::optional<QByteArray> transfer(const QString &target) override {
        // An image may be made only now that it is asked for: its first answer may take a while.
        const bool image = target.startsWith(QLatin1String("image/"));
        return convert(intern(target.toLatin1()), image ? m_imageTimeout : m_timeout);
    }

private:
    xcb_atom_t intern(const QByteArray &name) {
        const auto known = m_atoms.constFind(name);
        if (known != m_atoms.constEnd())
            return *known;
        ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()),
            nullptr));
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        if (atom != XCB_NONE) {
            m_atoms.insert(name, atom);
            m_names.insert(atom, QString::fromLatin1(name));
        }
        return atom;
    }

    Change readChange(const OwnerChange &change) {
        Change read;
        read.owner = change.owner;
        read.initial = change.initial;
        if (change.owner == XCB_NONE) {
            read.snapshot.answered = true; // nobody offers anything: an empty clipboard
            return read;
        }
        m_requestTime = change.time;
        m_gaveUp = false;
        m_giveUpReason.clear();
        read.snapshot = m_read(*this);
        // A read cut short by a newer owner or an owner that stopped answering tells nothing
        // reliable about this change.
        if (m_gaveUp || m_pending) {
            if (m_gaveUp) {
                qCWarning(lcClipboard).noquote()
                    << QStringLiteral("A copy was not read: its owner (window 0x%1) %2")
                           .arg(change.owner, 0, 16)
                           .arg(m_giveUpReason);
            } else if (m_pending->owner == XCB_NONE) {
                qCWarning(lcClipboard).noquote()
                    << QStringLiteral("A copy was not read: its owner (window 0x%1) quit before it answered")
                           .arg(change.owner, 0, 16);
            } else {
                qCInfo(lcClipboard).noquote()
                    << QStringLiteral("A copy was not read whole: a newer copy replaced it");
            }
            read.snapshot.answered = false;
            read.snapshot.types.clear();
            read.snapshot.data.clear();
            read.snapshot.text.reset();
        }
        return read;
    }

    void wake() { XcbSelectionTransfer::wake(m_wake); }

    // The next event, or nothing once the deadline passed, the reader is stopping, or (when idle)
    // it is asked to read again.
    Event nextEvent(std::optional<Clock::time_point> deadline) {
        // Only an idle wait gives way to a request to read again; a transfer goes on.
        return XcbSelectionTransfer::nextEvent(m_connection, m_wake, deadline, m_stopping,
                                               [&] { return !deadline && m_readAgain.load(); });
    }

    // True when the event announces a new owner; it is then the next change to read.
    bool noteOwnerChange(const xcb_generic_event_t *event) {
        if ((event->response_type & 0x7f) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection != m_clipboard)
            return false;
        m_pending = OwnerChange{notify->owner, notify->timestamp, false};
        return true;
    }

    // Waits for an event the predicate accepts; nothing on time-out, on a newer owner, or when
    // stopping. A time-out gives up on this owner: its later transfers are not even asked for.
    template <typename Predicate>
    Event waitFor(Predicate accept, std::chrono::milliseconds timeout, const QString &awaited) {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (Event event = nextEvent(deadline)) {
            if (noteOwnerChange(event.get()))
                return nullptr;
            if (accept(event.get()))
                return event;
        }
        if (!m_stopping.load()) {
            m_gaveUp = true;
            m_giveUpReason =
                QStringLiteral("did not answer %1 within %2 ms").arg(awaited).arg(qint64(timeout.count()));
        }
        return nullptr;
    }

    // One transfer of one target, small or incremental; `firstAnswer` bounds the wait for the
    // owner's answer to the request.
    std::optional<QByteArray> convert(xcb_atom_t target, std::chrono::milliseconds firstAnswer) {
        if (target == XCB_NONE || m_gaveUp || m_pending || m_stopping.load())
            return std::nullopt;
        // Each request gets the next of several properties, so that an owner answering a request
        // already given up on writes where the current transfer does not read.
        m_nextProperty = (m_nextProperty + 1) % transferPropertyCount;
        m_property = m_properties[m_nextProperty];
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, m_clipboard, target, m_property, m_requestTime);
        xcb_flush(m_connection);
        const Event answer = waitFor(
            [&](const xcb_generic_event_t *event) {
                const auto *notify = XcbSelectionTransfer::answer(event, m_window, m_clipboard, target);
                if (!notify)
                    return false;
                // An answer to a request an earlier change gave up on carries that change's time.
                const bool sameRequest = notify->time == m_requestTime || notify->time == XCB_CURRENT_TIME ||
                                         m_requestTime == XCB_CURRENT_TIME;
                const bool sameProperty = notify->property == XCB_NONE || notify->property == m_property;
                return sameRequest && sameProperty;
            },
            firstAnswer, QStringLiteral("a request for %1").arg(m_names.value(target)));
        if (!answer)
            return std::nullopt;
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(answer.get());
        if (notify->property == XCB_NONE)
            return std::nullopt; // refused
        xcb_atom_t type = XCB_NONE;
        std::optional<QByteArray> bytes =
            XcbSelectionTransfer::takeProperty(m_connection, m_window, m_property, &type);
        if (!bytes || type != m_incr)
            return bytes;
        // The time-out applies to each part, not to the whole transfer.
        const QString awaited = QStringLiteral("with the next part of %1").arg(m_names.value(target));
        return XcbSelectionTransfer::receiveIncrementally(m_connection, m_window, m_property, [&] {
            return waitFor(
                       [&](const xcb_generic_event_t *event) {
                           return XcbSelectionTransfer::isNextPart(event, m_window, m_property);
                       },
                       m_timeout, awaited) != nullptr;
        });
    }

    ReadFunction m_read;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_imageTimeout;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_readAgain{false};
    int m_wake = -1;
    bool m_ready = false;
    xcb_connection_t *m_connection = nullptr;
    uint8_t m_xfixesFirstEvent = 0;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    static constexpr int transferPropertyCount = 8;
    xcb_atom_t m_properties[transferPropertyCount] = {};
    int m_nextProperty = 0;
    xcb_atom_t m_property = XCB_NONE; // the current transfer's
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QString> m_names;
    std::optional<OwnerChange> m_pending;
    xcb_timestamp_t m_requestTime = XCB_CURRENT_TIME;
    bool m_gaveUp = false;
    QString m_giveUpReason;
};

X11ClipboardReader::X11ClipboardReader(ReadFunction read, std::chrono::milliseconds transferTimeout,
                                       QObject *parent, std::chrono::milliseconds imageAnswerTimeout)
    : QObject(parent)
    , m_connection(std::make_unique<Connection>(std::move(read), transferTimeout, imageAnswerTimeout)) {
    if (m_connection->isReady())
        m_thread = std::thread([this] { m_connection->run(this); });
}

void X11ClipboardReader::readCurrentAgain() {
    if (isRunning())
        m_connection->readCurrentAgain();
}

X11ClipboardReader::~X11ClipboardReader() {
    m_connection->stop();
    if (m_thread.joinable())
        m_thread.join();
}
