#include "platform/clipboard/X11ClipboardReader.h"

#include "platform/xcb/XcbSelectionConnection.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <unordered_map>

Q_LOGGING_CATEGORY(lcClipboard, "kestrova.clipboard")

namespace {

using Event = XcbSelectionConnection::Event;
using Request = XcbSelectionConnection::Request;
using Outcome = XcbSelectionConnection::Outcome;

using SteadyClock = std::chrono::steady_clock;

// Changes that may wait for their read at once; beyond it the oldest waiting one is given up. Each
// holds two or three requests' answers, each on a window of its own.
constexpr std::size_t maxWaitingChanges = 64;
// Requests given up before their answers came whose windows wait for them; beyond it the oldest
// window goes (an owner that answers it late then writes to nothing).
constexpr std::size_t maxUnansweredGivenUp = 2 * maxWaitingChanges;

qint64 millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

// The reader's connection and the selection protocol over it. Everything but the constructor,
// stop() and the destructor runs on the reader's thread.
class X11ClipboardReader::Connection : public ClipboardTargetSource {
    // A request made of an owner whose answer has not been taken yet, under its window.
    struct Asked {
        Request request;
        xcb_window_t owner = XCB_NONE;
        SteadyClock::time_point sent;
        // The owner's answer, when it came while something else was awaited.
        Event answer;
        // False once given up on: its answer, should it still come, is dropped.
        bool wanted = true;
    };

    // A new owner the reader has heard of and not read yet.
    struct OwnerChange {
        xcb_window_t owner = XCB_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME; // the server's, in milliseconds
        bool initial = false;
        SteadyClock::time_point noticed = SteadyClock::now();
        // The requests sent as soon as the change was heard of: target to window. With them went the
        // question whether this owner still held the clipboard once the server had handled them.
        bool asked = false;
        QHash<xcb_atom_t, xcb_window_t> askedAtOnce;
        std::optional<xcb_get_selection_owner_cookie_t> ownerCheck;
    };

    // Why the change being read could not be read whole.
    enum class Failure {
        None,
        GaveUp,   // its owner, still holding the clipboard, did not answer in time
        Quit,     // its owner left the clipboard empty before it answered
        Replaced, // a newer copy came before its owner had what the read needed from it
    };

public:
    Connection(ReadFunction read, std::chrono::milliseconds timeout, std::chrono::milliseconds imageTimeout,
               AskedWithTargetsFunction askedWithTargets)
        : m_read(std::move(read))
        , m_askedWithTargets(std::move(askedWithTargets))
        , m_timeout(timeout)
        , m_imageTimeout(imageTimeout)
        , m_x(QByteArray(), "CLIPBOARD") {
        if (!m_x.isReady())
            return;
        m_targets = m_x.atom("TARGETS");
        // Every request has a window of its own, so one property name serves them all.
        m_property = m_x.atom("_KESTROVA_CLIPBOARD_TRANSFER");
        if (m_property == XCB_NONE)
            return;
        const std::optional<xcb_window_t> owner = m_x.owner(m_x.selection());
        if (!owner)
            return;
        // Whatever owns the clipboard now is read first, as the content found at start.
        m_waiting.push_back(OwnerChange{*owner, XCB_CURRENT_TIME, true});
        m_ready = true;
    }

    bool isReady() const { return m_ready; }

    // Any thread: ends run() and every wait in it at once.
    void stop() { m_x.stop(); }

    // Any thread: the current owner is read again, as the content found at start, once the
    // changes waiting (if any) are read.
    void readCurrentAgain() {
        m_readAgain.store(true);
        m_x.wake();
    }

    void run(X11ClipboardReader *reader) {
        while (!m_x.isStopping()) {
            if (m_waiting.empty() && m_readAgain.exchange(false)) {
                if (const std::optional<xcb_window_t> owner = m_x.owner(m_x.selection())) {
                    OwnerChange change{*owner, XCB_CURRENT_TIME, true};
                    askAtOnce(change);
                    m_waiting.push_back(std::move(change));
                }
            }
            if (m_waiting.empty()) {
                // Only an idle wait gives way to a request to read again; a transfer goes on.
                Event event = m_x.nextEvent(std::nullopt, [&] { return m_readAgain.load(); });
                if (event)
                    takeEvent(std::move(event));
                continue;
            }
            OwnerChange change = std::move(m_waiting.front());
            m_waiting.pop_front();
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
        // What was asked at once and is not offered is given up now, not once the read is over: an
        // owner that answers every type with its content (xclip) may be sending that answer in
        // parts, and serves nobody else until it is drained.
        if (m_change) {
            for (auto it = m_change->askedAtOnce.begin(); it != m_change->askedAtOnce.end();) {
                if (offered.contains(it.key())) {
                    ++it;
                } else {
                    giveUp(it.value());
                    it = m_change->askedAtOnce.erase(it);
                }
            }
        }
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
    Change readChange(OwnerChange &change) {
        Change read;
        read.owner = change.owner;
        read.initial = change.initial;
        if (change.owner == XCB_NONE) {
            read.snapshot.answered = true; // nobody offers anything: an empty clipboard
            return read;
        }
        askAtOnce(change);
        m_change = &change;
        m_reading = true;
        m_failure = Failure::None;
        m_giveUpReason.clear();
        m_awaited = QStringLiteral("its types");
        m_replacedAt.reset();
        m_ownerQuit = false;
        // A newer change heard of already: the owner still answers what it was asked at once.
        if (!m_waiting.empty()) {
            if (m_waiting.front().owner == XCB_NONE)
                m_ownerQuit = true;
            else
                m_replacedAt = m_waiting.front().noticed;
        }
        const SteadyClock::time_point began = SteadyClock::now();
        // The requests asked at once count only if this owner received them: the answer comes
        // after the server handled them, and whatever it tells of newer owners is queued by then.
        if (change.ownerCheck) {
            takeQueuedEvents();
            const std::optional<xcb_window_t> owner = m_x.ownerAsked(
                *change.ownerCheck, [&](Event &&event) { return takeEvent(std::move(event)); });
            change.ownerCheck.reset();
            takeQueuedEvents();
            if (owner != change.owner)
                fail(m_x.isStopping() || owner == xcb_window_t(XCB_NONE) ? Failure::Quit : Failure::Replaced);
        }
        if (m_failure == Failure::None)
            read.snapshot = m_read(*this);
        // What the read did not take of the answers asked at once is dropped.
        for (const xcb_window_t window : std::as_const(change.askedAtOnce))
            giveUp(window);
        change.askedAtOnce.clear();
        m_reading = false;
        m_change = nullptr;
        if (m_failure != Failure::None) {
            logFailure(change, began);
            read.snapshot.answered = false;
            read.snapshot.types.clear();
            read.snapshot.data.clear();
            read.snapshot.text.reset();
            read.snapshot.textUtf8.reset();
        }
        return read;
    }

    void logFailure(const OwnerChange &change, SteadyClock::time_point began) {
        if (m_failure == Failure::GaveUp) {
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("A copy was not read: its owner (window 0x%1) %2")
                       .arg(change.owner, 0, 16)
                       .arg(m_giveUpReason);
        } else if (m_failure == Failure::Quit) {
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("A copy was not read: its owner (window 0x%1) quit before it answered")
                       .arg(change.owner, 0, 16);
        } else {
            // What took longer than the copy stayed on the clipboard: the wait before its read
            // began (the reads of the copies before it) or the owner's answer awaited then.
            const OwnerChange *newer = m_waiting.empty() ? nullptr : &m_waiting.front();
            const QString held =
                !newer || change.initial || change.time == XCB_CURRENT_TIME || newer->time == XCB_CURRENT_TIME
                    ? QStringLiteral("a newer copy replaced it")
                    : QStringLiteral("a newer copy replaced it %1 ms after it was made")
                          .arg(qint64(newer->time) - qint64(change.time));
            const qint64 waited =
                newer ? std::max<qint64>(0, millisecondsBetween(began, newer->noticed)) : qint64(0);
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("A copy was lost: %1, before its owner (window 0x%2) answered the "
                                  "request for %3; the read began %4 ms after the copy was announced "
                                  "and had waited %5 ms")
                       .arg(held)
                       .arg(change.owner, 0, 16)
                       .arg(m_awaited)
                       .arg(millisecondsBetween(change.noticed, began))
                       .arg(waited);
        }
    }

    // The first reason the change being read falls short is the one it is logged with.
    void fail(Failure failure) {
        if (m_failure == Failure::None)
            m_failure = failure;
    }

    // Asks a new owner at once for its targets and what the caller wants with them, so that they
    // reach it before a newer copy can replace it.
    void askAtOnce(OwnerChange &change) {
        if (change.asked)
            return;
        change.asked = true;
        if (change.owner == XCB_NONE || m_x.isStopping())
            return;
        QList<xcb_atom_t> targets{m_targets};
        if (m_askedWithTargets) {
            for (const QString &name : m_askedWithTargets()) {
                const xcb_atom_t target = m_x.atom(name.toLatin1());
                if (target != XCB_NONE && !targets.contains(target))
                    targets << target;
            }
        }
        const SteadyClock::time_point now = SteadyClock::now();
        for (const xcb_atom_t target : std::as_const(targets)) {
            const Request request = makeRequest(target, m_x.makeWindow(), change.time);
            m_x.ask(request);
            m_asked.insert_or_assign(request.window, Asked{request, change.owner, now, nullptr, true});
            change.askedAtOnce.insert(target, request.window);
        }
        change.ownerCheck = m_x.askOwner();
        m_x.flush();
    }

    std::chrono::milliseconds replacedWait() const { return std::min(m_timeout, replacedOwnerAnswerTimeout); }

    Request makeRequest(xcb_atom_t target, xcb_window_t window, xcb_timestamp_t time) const {
        Request request;
        request.target = target;
        request.window = window;
        request.property = m_property;
        request.time = time;
        request.firstAnswer = m_timeout;
        request.eachPart = m_timeout;
        // Several requests are out at once, and late answers to some given up on may still come.
        request.answerNamesRequest = true;
        // A new owner is asked at once even while an answer is being read.
        request.asideWhileReading = true;
        return request;
    }

    // Handles an event that came while no transfer took it; false when the transfer awaited
    // should end at once (its owner left the clipboard empty).
    bool takeEvent(Event &&event) {
        if (const xcb_xfixes_selection_notify_event_t *notify = m_x.ownerNotice(event.get())) {
            const bool followsTheRead = m_reading && m_waiting.empty();
            OwnerChange change{notify->owner, notify->timestamp, false};
            askAtOnce(change);
            m_waiting.push_back(std::move(change));
            if (m_waiting.size() > maxWaitingChanges)
                dropOldestWaiting();
            if (!m_reading)
                return true;
            if (followsTheRead && notify->owner == XCB_NONE) {
                m_ownerQuit = true;
                return false;
            }
            if (!m_replacedAt) {
                m_replacedAt = SteadyClock::now();
                m_x.limitWait(*m_replacedAt + replacedWait());
            }
            return true;
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
            keepAnswer(std::move(event));
        return true;
    }

    // Whatever the connection has queued already, handled before the read goes on.
    void takeQueuedEvents() {
        while (Event event = m_x.nextEvent(SteadyClock::now()))
            takeEvent(std::move(event));
    }

    // An answer to a request other than the one awaited: kept for its turn, or dropped when given up on.
    void keepAnswer(Event &&event) {
        for (auto it = m_asked.begin(); it != m_asked.end(); ++it) {
            if (it->second.answer || !m_x.isAnswer(it->second.request, event.get()))
                continue;
            it->second.answer = std::move(event);
            if (!it->second.wanted)
                drop(it);
            return;
        }
    }

    // The request on this window is given up on: its answer dropped, now or when it comes.
    void giveUp(xcb_window_t window) {
        const auto it = m_asked.find(window);
        if (it == m_asked.end() || !it->second.wanted)
            return;
        if (it->second.answer) {
            drop(it);
            return;
        }
        it->second.wanted = false;
        if (++m_unansweredGivenUp > maxUnansweredGivenUp)
            forgetOldestUnanswered();
    }

    // Drops the answer of a request given up on, draining it when it comes in parts.
    void drop(std::unordered_map<xcb_window_t, Asked>::iterator it) {
        const Asked &asked = it->second;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(asked.answer.get())->property != XCB_NONE)
            m_x.dropAnswer(asked.request);
        if (m_x.isDraining(it->first))
            noteDrain(it->first, asked.owner);
        if (!asked.wanted)
            --m_unansweredGivenUp;
        m_x.releaseWindow(it->first);
        m_asked.erase(it);
    }

    void forgetOldestUnanswered() {
        auto oldest = m_asked.end();
        for (auto it = m_asked.begin(); it != m_asked.end(); ++it) {
            if (!it->second.wanted && (oldest == m_asked.end() || it->second.sent < oldest->second.sent))
                oldest = it;
        }
        if (oldest == m_asked.end())
            return;
        --m_unansweredGivenUp;
        m_x.releaseWindow(oldest->first);
        m_asked.erase(oldest);
    }

    // The request on this window is over, its answer taken.
    void finished(xcb_window_t window) {
        m_asked.erase(window);
        m_x.releaseWindow(window);
    }

    void noteDrain(xcb_window_t window, xcb_window_t owner) {
        m_drainedFor.removeIf([&](const auto &entry) { return !m_x.isDraining(entry.key()); });
        m_drainedFor.insert(window, owner);
    }

    // The latest moment something given up on still holds the owner: an answer it owes to a
    // request given up on, or the drain of one that came in parts. Nothing once none does.
    std::optional<SteadyClock::time_point> givenUpDue(xcb_window_t owner) {
        std::optional<SteadyClock::time_point> due;
        const auto until = [&](SteadyClock::time_point time) {
            if (!due || time > *due)
                due = time;
        };
        const SteadyClock::time_point now = SteadyClock::now();
        for (const auto &[window, asked] : m_asked) {
            const SteadyClock::time_point answerDue = asked.sent + asked.request.firstAnswer;
            if (asked.owner == owner && !asked.wanted && answerDue > now)
                until(answerDue);
        }
        for (auto it = m_drainedFor.begin(); it != m_drainedFor.end();) {
            const std::optional<SteadyClock::time_point> drainDue = m_x.drainDue(it.key());
            if (!drainDue) {
                it = m_drainedFor.erase(it);
                continue;
            }
            if (it.value() == owner)
                until(*drainDue);
            ++it;
        }
        return due;
    }

    // An owner that serves one request at a time (xclip) ignores a request that comes while it
    // sends an answer in parts. So before an owner is asked for more, the answers it owes to
    // requests given up on are awaited and drained, each within its own time-out.
    void awaitGivenUp(xcb_window_t owner) {
        const auto settled = [&] { return !givenUpDue(owner) || m_ownerQuit || m_replacedAt; };
        while (!m_x.isStopping() && !m_ownerQuit && !m_replacedAt) {
            const std::optional<SteadyClock::time_point> due = givenUpDue(owner);
            if (!due)
                return;
            if (Event event = m_x.nextEvent(due, settled))
                takeEvent(std::move(event));
        }
    }

    void dropOldestWaiting() {
        OwnerChange dropped = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (dropped.ownerCheck)
            m_x.forgetOwnerAsked(*dropped.ownerCheck);
        for (const xcb_window_t window : std::as_const(dropped.askedAtOnce))
            giveUp(window);
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("A copy was not read: its owner (window 0x%1) was one of more than %2 copies "
                              "waiting to be read")
                   .arg(dropped.owner, 0, 16)
                   .arg(qint64(maxWaitingChanges));
    }

    // One transfer of one target of the change being read, small or incremental; `firstAnswer`
    // bounds the wait for the owner's answer to the request. What was asked at once is taken as
    // it came; anything else is asked only of an owner that still holds the clipboard. An owner
    // that does not answer in time is given up on: its later transfers are not even asked for.
    std::optional<QByteArray> convert(xcb_atom_t target, std::chrono::milliseconds firstAnswer) {
        if (target == XCB_NONE || m_failure != Failure::None || m_x.isStopping() || !m_change)
            return std::nullopt;
        // A transfer whose answer is here already waits for nothing, so new owners heard of
        // meanwhile are asked now, not once the read is over: each round trip may have let some in.
        takeQueuedEvents();
        xcb_window_t window = XCB_NONE;
        const auto early = m_change->askedAtOnce.constFind(target);
        if (early != m_change->askedAtOnce.constEnd()) {
            window = *early;
            m_change->askedAtOnce.erase(early);
        } else {
            awaitGivenUp(m_change->owner);
            if (m_ownerQuit || m_replacedAt || m_x.isStopping()) {
                // The request would reach a newer owner, or nobody.
                fail(m_ownerQuit || m_x.isStopping() ? Failure::Quit : Failure::Replaced);
                return std::nullopt;
            }
            const Request request = makeRequest(target, m_x.makeWindow(), m_change->time);
            window = request.window;
            m_x.ask(request);
            m_asked.insert_or_assign(window,
                                     Asked{request, m_change->owner, SteadyClock::now(), nullptr, true});
            const xcb_get_selection_owner_cookie_t check = m_x.askOwner();
            m_x.flush();
            const std::optional<xcb_window_t> owner =
                m_x.ownerAsked(check, [&](Event &&event) { return takeEvent(std::move(event)); });
            if (owner != m_change->owner) {
                giveUp(window);
                takeQueuedEvents();
                fail(owner == xcb_window_t(XCB_NONE) || !owner ? Failure::Quit : Failure::Replaced);
                return std::nullopt;
            }
        }
        const auto asked = m_asked.find(window);
        if (asked == m_asked.end()) { // cannot be: every request is noted when it is made
            fail(Failure::GaveUp);
            return std::nullopt;
        }
        const Request request = asked->second.request;
        Event answer = std::move(asked->second.answer);
        SteadyClock::time_point due = asked->second.sent + firstAnswer;
        if (m_replacedAt)
            due = std::min(due, *m_replacedAt + replacedWait());
        if (m_ownerQuit && !answer) {
            giveUp(window);
            fail(Failure::Quit);
            return std::nullopt;
        }
        XcbSelectionConnection::Result result = m_x.receive(
            request, std::move(answer), due, [&](Event &&event) { return takeEvent(std::move(event)); });
        switch (result.outcome) {
        case Outcome::Received:
            finished(window);
            return std::move(result.bytes);
        case Outcome::Refused:
        case Outcome::OverLimit:
            finished(window);
            return std::nullopt;
        case Outcome::Failed:
            finished(window);
            fail(Failure::GaveUp);
            m_giveUpReason = QStringLiteral("answered a request for %1 with what could not be read")
                                 .arg(m_x.nameOf(target));
            return std::nullopt;
        case Outcome::NoAnswer:
        case Outcome::NoNextPart:
        case Outcome::Abandoned:
            break;
        }
        if (m_x.isDraining(window)) {
            // The answer came in parts, and what is left of it is drained.
            noteDrain(window, m_change->owner);
            finished(window);
        } else {
            giveUp(window);
        }
        if (m_ownerQuit) {
            fail(Failure::Quit);
        } else if (result.outcome == Outcome::NoAnswer && m_replacedAt) {
            fail(Failure::Replaced);
        } else if (result.outcome == Outcome::Abandoned) {
            fail(Failure::GaveUp); // stopping
        } else {
            fail(Failure::GaveUp);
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
    AskedWithTargetsFunction m_askedWithTargets;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_imageTimeout;
    XcbSelectionConnection m_x;
    std::atomic<bool> m_readAgain{false};
    bool m_ready = false;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    // The requests out, under their windows, and how many of them wait for answers given up on.
    std::unordered_map<xcb_window_t, Asked> m_asked;
    std::size_t m_unansweredGivenUp = 0;
    // The windows whose answers, given up on, are drained: for the owner that sends them.
    QHash<xcb_window_t, xcb_window_t> m_drainedFor;
    // Changes heard of and not read yet, oldest first.
    std::deque<OwnerChange> m_waiting;

    // The change being read, and how its read goes.
    OwnerChange *m_change = nullptr;
    bool m_reading = false;
    Failure m_failure = Failure::None;
    QString m_giveUpReason;
    // Since when a newer copy holds the clipboard; whether its owner left it empty instead.
    std::optional<SteadyClock::time_point> m_replacedAt;
    bool m_ownerQuit = false;
    // The target of the request last made for the change being read, for the log.
    QString m_awaited;
};

X11ClipboardReader::X11ClipboardReader(ReadFunction read, std::chrono::milliseconds transferTimeout,
                                       QObject *parent, std::chrono::milliseconds imageAnswerTimeout,
                                       AskedWithTargetsFunction askedWithTargets)
    : QObject(parent)
    , m_connection(std::make_unique<Connection>(std::move(read), transferTimeout, imageAnswerTimeout,
                                                std::move(askedWithTargets))) {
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
