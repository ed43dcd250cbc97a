#include "platform/clipboard/X11ClipboardReader.h"

#include "platform/xcb/XcbSelectionConnection.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <optional>

Q_LOGGING_CATEGORY(lcClipboard, "kestrova.clipboard")

namespace {

using Event = XcbSelectionConnection::Event;

using SteadyClock = std::chrono::steady_clock;

// A new owner the reader has heard of and not read yet.
struct OwnerChange {
    xcb_window_t owner = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME; // the server's, in milliseconds
    bool initial = false;
    SteadyClock::time_point noticed = SteadyClock::now();
};

qint64 millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

// The reader's connection and the selection protocol over it. Everything but the constructor,
// stop() and the destructor runs on the reader's thread.
class X11ClipboardReader::Connection : public ClipboardTargetSource {
public:
    Connection(ReadFunction read, std::chrono::milliseconds timeout, std::chrono::milliseconds imageTimeout)
        : m_read(std::move(read))
        , m_timeout(timeout)
        , m_imageTimeout(imageTimeout)
        , m_x(QByteArray(), "CLIPBOARD") {
        if (!m_x.isReady())
            return;
        m_targets = m_x.atom("TARGETS");
        for (int i = 0; i < transferPropertyCount; ++i)
            m_properties[i] = m_x.atom("_KESTROVA_CLIPBOARD_TRANSFER_" + QByteArray::number(i));
        const std::optional<xcb_window_t> owner = m_x.owner(m_x.selection());
        if (!owner)
            return;
        // Whatever owns the clipboard now is read first, as the content found at start.
        m_pending = OwnerChange{*owner, XCB_CURRENT_TIME, true};
        m_ready = true;
    }

    bool isReady() const { return m_ready; }

    // Any thread: ends run() and every wait in it at once.
    void stop() { m_x.stop(); }

    // Any thread: the current owner is read again, as the content found at start, once the read in
    // progress (if any) is over.
    void readCurrentAgain() {
        m_readAgain.store(true);
        m_x.wake();
    }

    void run(X11ClipboardReader *reader) {
        while (!m_x.isStopping()) {
            if (!m_pending && m_readAgain.exchange(false)) {
                if (const std::optional<xcb_window_t> owner = m_x.owner(m_x.selection()))
                    m_pending = OwnerChange{*owner, XCB_CURRENT_TIME, true};
            }
            if (!m_pending) {
                // Only an idle wait gives way to a request to read again; a transfer goes on.
                Event event = m_x.nextEvent(std::nullopt, [&] { return m_readAgain.load(); });
                if (event)
                    noteOwnerChange(event.get());
                continue;
            }
            const OwnerChange change = *m_pending;
            m_pending.reset();
            Change read = readChange(change);
            if (m_x.isStopping())
                return;
            QMetaObject::invokeMethod(
                reader, [reader, read = std::move(read)] { Q_EMIT reader->changeRead(read); },
                Qt::QueuedConnection);
        }
    }

    std::optional<QStringList> targets() override {
        m_awaited = QStringLiteral("its types");
        const std::optional<QByteArray> bytes = convert(m_targets, m_timeout);
        if (!bytes)
            return std::nullopt;
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(bytes->constData());
        const QList<xcb_atom_t> offered(atoms, atoms + bytes->size() / qsizetype(sizeof(xcb_atom_t)));
        QStringList names;
        for (const QString &name : m_x.names(offered)) {
            if (!name.isEmpty())
                names << name;
        }
        return names;
    }

    std::optional<QByteArray> transfer(const QString &target) override {
        // An image may be made only now that it is asked for: its first answer may take a while.
        const bool image = target.startsWith(QLatin1String("image/"));
        m_awaited = target;
        return convert(m_x.atom(target.toLatin1()), image ? m_imageTimeout : m_timeout);
    }

private:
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
        m_awaited.clear();
        const SteadyClock::time_point began = SteadyClock::now();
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
                // What took longer than the copy stayed on the clipboard: the wait before its read
                // began (the read of the copy before it) or the owner's answer awaited then.
                const QString held =
                    change.initial || change.time == XCB_CURRENT_TIME || m_pending->time == XCB_CURRENT_TIME
                        ? QStringLiteral("a newer copy replaced it")
                        : QStringLiteral("a newer copy replaced it %1 ms after it was made")
                              .arg(qint64(m_pending->time) - qint64(change.time));
                qCWarning(lcClipboard).noquote()
                    << QStringLiteral("A copy was lost: %1, before its owner (window 0x%2) answered the "
                                      "request for %3; the read began %4 ms after the copy was announced "
                                      "and had waited %5 ms")
                           .arg(held)
                           .arg(change.owner, 0, 16)
                           .arg(m_awaited.isEmpty() ? QStringLiteral("its types") : m_awaited)
                           .arg(millisecondsBetween(change.noticed, began))
                           .arg(millisecondsBetween(began, m_pending->noticed));
            }
            read.snapshot.answered = false;
            read.snapshot.types.clear();
            read.snapshot.data.clear();
            read.snapshot.text.reset();
            read.snapshot.textUtf8.reset();
        }
        return read;
    }

    // True when the event announces a new owner; it is then the next change to read.
    bool noteOwnerChange(const xcb_generic_event_t *event) {
        const xcb_xfixes_selection_notify_event_t *notify = m_x.ownerNotice(event);
        if (!notify)
            return false;
        m_pending = OwnerChange{notify->owner, notify->timestamp, false};
        return true;
    }

    // One transfer of one target, small or incremental; `firstAnswer` bounds the wait for the
    // owner's answer to the request. A newer owner ends it; an owner that does not answer in time
    // is given up on: its later transfers are not even asked for.
    std::optional<QByteArray> convert(xcb_atom_t target, std::chrono::milliseconds firstAnswer) {
        if (target == XCB_NONE || m_gaveUp || m_pending || m_x.isStopping())
            return std::nullopt;
        // Each request gets the next of several properties, so that an owner answering a request
        // already given up on writes where the current transfer does not read.
        m_nextProperty = (m_nextProperty + 1) % transferPropertyCount;
        XcbSelectionConnection::Request request;
        request.target = target;
        request.property = m_properties[m_nextProperty];
        request.time = m_requestTime;
        request.firstAnswer = firstAnswer;
        request.eachPart = m_timeout;
        request.answerNamesRequest = true;
        XcbSelectionConnection::Result result =
            m_x.transfer(request, [&](Event &&event) { return !noteOwnerChange(event.get()); });
        using Outcome = XcbSelectionConnection::Outcome;
        if (result.outcome == Outcome::Received)
            return std::move(result.bytes);
        if (result.outcome == Outcome::NoAnswer || result.outcome == Outcome::NoNextPart) {
            m_gaveUp = true;
            const QString name = m_x.nameOf(target);
            m_giveUpReason = result.outcome == Outcome::NoAnswer
                                 ? QStringLiteral("did not answer a request for %1 within %2 ms")
                                       .arg(name)
                                       .arg(qint64(firstAnswer.count()))
                                 : QStringLiteral("did not answer with the next part of %1 within %2 ms")
                                       .arg(name)
                                       .arg(qint64(m_timeout.count()));
        }
        return std::nullopt;
    }

    ReadFunction m_read;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_imageTimeout;
    XcbSelectionConnection m_x;
    std::atomic<bool> m_readAgain{false};
    bool m_ready = false;
    xcb_atom_t m_targets = XCB_NONE;
    static constexpr int transferPropertyCount = 8;
    xcb_atom_t m_properties[transferPropertyCount] = {};
    int m_nextProperty = 0;
    std::optional<OwnerChange> m_pending;
    xcb_timestamp_t m_requestTime = XCB_CURRENT_TIME;
    bool m_gaveUp = false;
    QString m_giveUpReason;
    // The target of the request last made for the change being read, for the log.
    QString m_awaited;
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
