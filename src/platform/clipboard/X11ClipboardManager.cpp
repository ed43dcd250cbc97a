#include "platform/clipboard/X11ClipboardManager.h"

#include "platform/clipboard/ClipboardAnswerCache.h"
#include "platform/clipboard/ClipboardAnswerSource.h"
#include "platform/clipboard/ClipboardLogging.h"
#include "platform/clipboard/IncrementalSends.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/xcb/XcbSelectionConnection.h"

#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

using Clock = XcbSelectionConnection::Clock;
using Event = XcbSelectionConnection::Event;
using Source = std::shared_ptr<const ClipboardAnswerSource>;
using Bytes = ClipboardAnswerCache::Bytes;

// Targets that describe the selection or act on it rather than hold content.
bool isProtocolTarget(const QString &name) {
    return Pasteboard::isProtocolTarget(name) || name == QLatin1String("DELETE") ||
           name.startsWith(QLatin1String("INSERT_")) || name == QLatin1String("MULTIPLE");
}

// The text names a UTF-8 text is offered under when it was read under one of them: a terminal
// asks for UTF8_STRING, a toolkit for text/plain;charset=utf-8.
const QStringList &utf8TextTargets() {
    static const QStringList names{QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                   QStringLiteral("text/plain")};
    return names;
}

} // namespace

bool X11ClipboardManager::isTextTarget(const QString &target) {
    return utf8TextTargets().contains(target) || target == QLatin1String("STRING");
}

bool X11ClipboardManager::isStoredImageTarget(const QString &target) {
    return ClipboardAnswerSource::isPictureTarget(target);
}

class X11ClipboardManager::Connection : private IncrementalSends::Wire {
    // One target's content: its bytes, or the source its answer is made from when a paste asks.
    struct Entry {
        QString target;
        QByteArray bytes;
        Source source;
        // A picture's type added to those it was copied as, made from the picture.
        bool added = false;
    };
    using Entries = QList<Entry>;

    static Entries entriesOf(X11ClipboardManager::Content content) {
        Entries entries;
        entries.reserve(content.size());
        for (auto &[target, bytes] : content)
            entries.append(Entry{target, std::move(bytes), nullptr});
        return entries;
    }

    static bool isStored(const Entry &entry) { return entry.source && entry.source->isFromHistory(); }

    static bool holdsStored(const Entries &entries) {
        return std::any_of(entries.cbegin(), entries.cend(), isStored);
    }

    static bool holdsTarget(const Entries &entries, const QString &target) {
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const Entry &e) { return e.target == target; });
    }

    // The picture among the content, to make its other types from: the history's copy, else the
    // bytes of the type most readers take; none without a picture.
    static Source pictureOf(const Entries &entries) {
        for (const Entry &entry : entries) {
            if (isStored(entry) && entry.source->kind() == ClipboardAnswerSource::Kind::Picture)
                return entry.source;
        }
        const Entry *chosen = nullptr;
        for (const Entry &entry : entries) {
            if (entry.source || entry.bytes.isEmpty() ||
                !ClipboardAnswerSource::isPictureTarget(entry.target))
                continue;
            const qsizetype rank = ClipboardAnswerSource::pictureTypes().indexOf(entry.target);
            const qsizetype chosenRank =
                chosen ? ClipboardAnswerSource::pictureTypes().indexOf(chosen->target) : -1;
            if (!chosen || (rank >= 0 && (chosenRank < 0 || rank < chosenRank)))
                chosen = &entry;
        }
        return chosen ? ClipboardAnswerSource::picture(chosen->bytes, chosen->target) : nullptr;
    }

    // A picture is offered as the types most programs paste, whatever it was copied as: those it
    // lacks are made from it when a paste asks for them.
    static void addPictureTypes(Entries &entries) {
        entries.removeIf([](const Entry &entry) { return entry.added; });
        const Source picture = pictureOf(entries);
        if (!picture)
            return;
        for (const QString &type : ClipboardAnswerSource::pictureTypes()) {
            if (!holdsTarget(entries, type))
                entries.append(Entry{type, QByteArray(), picture, true});
        }
    }

    // The content as it is served: a text under its other UTF-8 names too, a picture as the
    // common image types too.
    static Entries served(const Entries &content) {
        Entries served = content;
        for (const Entry &entry : content) {
            if (!utf8TextTargets().contains(entry.target))
                continue;
            for (const QString &alias : utf8TextTargets()) {
                if (!holdsTarget(served, alias))
                    served.append(Entry{alias, entry.bytes, entry.source});
            }
            break;
        }
        addPictureTypes(served);
        return served;
    }

    // Bytes the same as the stored text's: the same buffer, as capture shares it, or equal bytes.
    static bool sameBytes(const QByteArray &kept, const QByteArray &stored) {
        return kept.size() == stored.size() && (kept.constData() == stored.constData() || kept == stored);
    }

public:
    Connection(KeepPolicy mayKeep, std::chrono::milliseconds timeout, const QByteArray &displayName,
               Limits limits)
        : m_mayKeep(std::move(mayKeep))
        , m_timeout(timeout)
        , m_limits(limits)
        , m_x(displayName, "CLIPBOARD")
        , m_answers({limits.answerBytes, concurrentJobs}, [this] { m_x.wake(); })
        , m_sends(*this, {limits.announced, limits.started}) {
        if (!m_x.isReady())
            return;
        m_connection = m_x.connection();
        m_window = m_x.window();
        m_clipboard = m_x.selection();
        m_idMask = m_x.resourceIdMask();
        m_manager = m_x.atom("CLIPBOARD_MANAGER");
        m_saveTargets = m_x.atom("SAVE_TARGETS");
        m_targets = m_x.atom("TARGETS");
        m_timestamp = m_x.atom("TIMESTAMP");
        m_incr = m_x.atom("INCR");
        m_managerMessage = m_x.atom("MANAGER");
        m_transfer = m_x.atom("_KESTROVA_CLIPBOARD_MANAGER_TRANSFER");
        // Another manager's going is heard of, so that the role is taken back.
        m_x.watchOwnerOf(m_manager);
        const std::optional<xcb_window_t> owner = m_x.owner(m_clipboard);
        if (!owner)
            return;
        m_currentOwner = *owner;
        becomeManager();
        m_ready = true;
    }

    // Stopped first (X11ClipboardManager::stop()): no read is under way any more.
    ~Connection() { joinJobs(); }

    bool isReady() const { return m_ready; }
    bool managesClipboard() const { return m_managing.load(); }
    xcb_window_t window() const { return m_window; }

    void remember(xcb_window_t owner, Content content) {
        Entries entries = entriesOf(std::move(content));
        {
            const std::lock_guard lock(m_mutex);
            m_remembered = std::move(entries);
            m_rememberedOwner = owner;
            m_deletedContentOwner = XCB_NONE; // a new copy, whoever made it
        }
        m_x.wake();
    }

    void storedContentDeleted(xcb_window_t owner) {
        if (owner == XCB_NONE)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_deletedStored.push_back(owner);
        }
        m_x.wake();
    }

    void serveFromStore(xcb_window_t owner, StoredContent stored) {
        if (owner == XCB_NONE || !stored.read)
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_storedContent.push_back(PendingStored{owner, std::move(stored)});
        }
        m_x.wake();
    }

    bool servesStoredContentOf(xcb_window_t owner) const {
        return owner != XCB_NONE && m_servedStoredOf.load() == owner;
    }

    bool servesContentOf(xcb_window_t owner) const {
        return owner != XCB_NONE && m_servedFrom.load() == owner;
    }

    qint64 keptBytes() const { return m_keptBytes.load(); }

    PasteCounts pasteCounts() const {
        const std::lock_guard lock(m_countsMutex);
        return m_counts;
    }

    bool keepsContentOf(xcb_window_t owner) {
        if (!m_managing.load() || owner == XCB_NONE)
            return false;
        const std::lock_guard lock(m_mutex);
        return (m_handedOver && m_handedOver->owner == owner) ||
               (m_rememberedOwner == owner && !m_remembered.isEmpty());
    }

    void serveOwnCopy(Content content, QList<Pasteboard::PendingData> pending) {
        {
            const std::lock_guard lock(m_mutex);
            m_ownCopy = OwnCopy{std::move(content), std::move(pending)};
        }
        m_x.wake();
    }

    // Any thread but the loop's: hands the application's own copy over to another clipboard
    // manager, as the toolkits do when their application quits, and returns once it has saved it,
    // refused, or taken longer than `timeout`.
    void handOverOwnCopy(std::chrono::milliseconds timeout) {
        if (m_x.isStopping())
            return; // the display went: nobody to hand over to
        std::unique_lock lock(m_handOverMutex);
        m_handOver = HandOver::Asked;
        lock.unlock();
        m_x.wake();
        lock.lock();
        m_handOverChanged.wait_for(lock, timeout + std::chrono::seconds(1),
                                   [this] { return m_handOver == HandOver::Done; });
    }

    // Any thread: ends run() at once.
    void stop() { m_x.stop(); }

    // After run() has ended: the answers being made are given up, and their threads joined. A
    // conversion gives up within a strip or a row, so this takes no longer than one read from the
    // store: quitting does not wait for a large picture to be converted for nobody.
    void joinJobs() { m_answers.stop(); }

    // After run() has ended: gives both selections up, so that nobody waits for this manager.
    void release() {
        if (!m_connection || xcb_connection_has_error(m_connection))
            return;
        if (m_managing.exchange(false))
            xcb_set_selection_owner(m_connection, XCB_NONE, m_manager, m_managerTime);
        if (m_ownCopyHandedOver) {
            // The other manager takes the clipboard over once our window goes, as it does when a
            // toolkit's window goes after handing over; letting go of the clipboard would empty it.
            m_served.reset();
            releaseAnswers();
            xcb_destroy_window(m_connection, m_window);
        } else {
            stopServing();
        }
        // A round trip: once it returns, the server has let go of both.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    void run(X11ClipboardManager *manager) {
        m_owner = manager;
        while (!m_x.isStopping()) {
            takeOwnCopy();
            takeStoredContent();
            dropDeletedContent();
            answerMade();
            takeOverLateContent();
            countKeptBytes();
            startHandOver();
            std::optional<Clock::time_point> deadline = m_sends.nextCheck();
            if (m_handOverDeadline)
                deadline = deadline ? std::min(*deadline, *m_handOverDeadline) : m_handOverDeadline;
            Event event = nextEvent(deadline);
            if (event)
                handle(event.get());
            m_sends.dropStale(Clock::now());
            if (m_handOverDeadline && Clock::now() >= *m_handOverDeadline)
                finishHandOver(false);
            publishCounts();
        }
    }

private:
    struct Served {
        Entries content;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        xcb_window_t from = XCB_NONE; // the owner that went
        bool own = false;             // the application's own copy
    };
    struct OwnCopy {
        Content content;
        QList<Pasteboard::PendingData> pending;
    };
    enum class HandOver { None, Asked, Sent, Done };
    struct HandedOver {
        xcb_window_t owner = XCB_NONE;
        Entries content;
    };
    struct PendingStored {
        xcb_window_t owner = XCB_NONE;
        StoredContent content;
    };
    // A paste waiting for its answer to be made.
    struct Waiting {
        xcb_selection_request_event_t request{};
        ClipboardAnswerCache::Key key;
        quint64 sequence = 0;
    };

    // The server's time now: a property change on our own window reports it.
    xcb_timestamp_t serverTime() {
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_transfer, XCB_ATOM_INTEGER, 32, 0,
                            nullptr);
        xcb_flush(m_connection);
        const Clock::time_point deadline = Clock::now() + m_timeout;
        while (Event event = nextEvent(deadline, false)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
                if (notify->window == m_window && notify->atom == m_transfer)
                    return notify->time;
            }
            m_deferred.push_back(std::move(event));
        }
        return XCB_CURRENT_TIME;
    }

    // Takes CLIPBOARD_MANAGER when no other manager holds it, and says so as the ICCCM asks.
    void becomeManager() {
        if (m_x.owner(m_manager) != xcb_window_t(XCB_NONE))
            return; // another clipboard manager keeps the clipboard alive already
        m_managerTime = serverTime();
        xcb_set_selection_owner(m_connection, m_window, m_manager, m_managerTime);
        if (m_x.owner(m_manager) != m_window)
            return;
        m_managing.store(true);
        xcb_client_message_event_t announce{};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = m_x.root();
        announce.type = m_managerMessage;
        announce.data.data32[0] = m_managerTime;
        announce.data.data32[1] = m_manager;
        announce.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_x.root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&announce));
        xcb_flush(m_connection);
    }

    // The next event (events set aside first), or nothing at the deadline, on a wake-up or when
    // stopping. `takeWake`: a wake-up ends the wait (the idle loop); a transfer waits on.
    Event nextEvent(std::optional<Clock::time_point> deadline, bool takeWake = true) {
        if (takeWake && !m_deferred.empty()) {
            Event event = std::move(m_deferred.front());
            m_deferred.pop_front();
            return event;
        }
        return m_x.nextEvent(deadline, [takeWake] { return takeWake; });
    }

    void handle(const xcb_generic_event_t *event) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
            if (request->selection == m_manager)
                answerManagerRequest(*request);
            else if (request->selection == m_clipboard)
                serve(*request);
            else
                refuse(*request);
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto *clear = reinterpret_cast<const xcb_selection_clear_event_t *>(event);
            if (clear->selection == m_clipboard) {
                // Someone copied: their content is the clipboard now. Sends under way go on: their
                // pastes were asked of this content.
                m_served.reset();
                m_servedFrom.store(XCB_NONE);
                m_servedStoredOf.store(XCB_NONE);
                releaseAnswers();
            } else if (clear->selection == m_manager && m_managing.exchange(false)) {
                qCInfo(lcClipboard)
                    << "Another clipboard manager took over; Kestrova leaves the clipboard to it";
            }
        } else if (type == XCB_SELECTION_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->selection == m_manager && notify->target == m_saveTargets && m_handOverDeadline)
                finishHandOver(notify->property != XCB_NONE);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            // The receiver of a large answer asks for each piece by deleting the last.
            if (notify->state == XCB_PROPERTY_DELETE)
                m_sends.deleted(notify->window, notify->atom, Clock::now());
        } else if (type == XCB_DESTROY_NOTIFY) {
            requestorGone(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        } else if (const xcb_xfixes_selection_notify_event_t *notify = m_x.ownerNotice(event)) {
            followOwner(*notify);
        } else if (const xcb_xfixes_selection_notify_event_t *role = m_x.ownerNoticeOf(event, m_manager)) {
            followManagerRole(*role);
        }
    }

    // The application's own copy takes the clipboard, its pending types served once they are made.
    void takeOwnCopy() {
        std::optional<OwnCopy> copy;
        {
            const std::lock_guard lock(m_mutex);
            copy.swap(m_ownCopy);
        }
        if (!copy)
            return;
        Entries content = entriesOf(std::move(copy->content));
        for (const Pasteboard::PendingData &entry : std::as_const(copy->pending))
            content.append(Entry{entry.type, QByteArray(), ClipboardAnswerSource::pending(entry.bytes)});
        const xcb_timestamp_t time = serverTime();
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, time);
        if (m_x.owner(m_clipboard) != m_window)
            return;
        releaseAnswers();
        m_served = Served{served(content), time, XCB_NONE, true};
        m_servedFrom.store(XCB_NONE);
        m_servedStoredOf.store(XCB_NONE);
        // Whoever owned the clipboard before no longer does: nothing of theirs is taken over now.
        m_currentOwner = XCB_NONE;
        m_vanishedOwner = XCB_NONE;
    }

    // Asks another clipboard manager to save the application's own copy (naming every target it
    // offers), when there is one and such a copy to save; run() serves its requests meanwhile.
    void startHandOver() {
        {
            const std::lock_guard lock(m_handOverMutex);
            if (m_handOver != HandOver::Asked)
                return;
            m_handOver = HandOver::Sent;
        }
        const std::optional<xcb_window_t> other = m_x.owner(m_manager);
        if (!m_served || !m_served->own || m_managing.load() || !other || *other == XCB_NONE) {
            finishHandOver(false);
            return;
        }
        QList<xcb_atom_t> targets{m_targets};
        for (const Entry &entry : std::as_const(m_served->content)) {
            if (const xcb_atom_t target = m_x.atom(entry.target.toLatin1()); target != XCB_NONE)
                targets << target;
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_transfer, XCB_ATOM_ATOM, 32,
                            uint32_t(targets.size()), targets.constData());
        xcb_convert_selection(m_connection, m_window, m_manager, m_saveTargets, m_transfer, m_served->time);
        xcb_flush(m_connection);
        m_handOverDeadline = Clock::now() + handOverTimeout;
    }

    void finishHandOver(bool saved) {
        m_handOverDeadline.reset();
        m_ownCopyHandedOver = saved;
        {
            const std::lock_guard lock(m_handOverMutex);
            m_handOver = HandOver::Done;
        }
        m_handOverChanged.notify_all();
    }

    void followOwner(const xcb_xfixes_selection_notify_event_t &notify) {
        if (notify.owner != XCB_NONE) {
            if (notify.owner != m_window)
                m_currentOwner = notify.owner;
            return;
        }
        const xcb_window_t vanished = std::exchange(m_currentOwner, XCB_NONE);
        // An owner that emptied the clipboard itself meant it (a password manager's clearing).
        if (notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || vanished == XCB_NONE)
            return;
        m_vanishedOwner = vanished;
        m_vanishedTime = notify.timestamp;
        takeOverFrom(vanished);
    }

    // The manager role is free again (its owner went, or gave it up): it is ours once more, or
    // nobody would keep the clipboard alive from now on.
    void followManagerRole(const xcb_xfixes_selection_notify_event_t &notify) {
        if (notify.owner != XCB_NONE || m_managing.load() || m_x.isStopping())
            return;
        becomeManager();
        if (m_managing.load())
            qCInfo(lcClipboard)
                << "The other clipboard manager went; Kestrova keeps the clipboard alive again";
    }

    // Lets go of the bytes of every target kept for the owner that the history has stored: they
    // are read back from the store when a paste asks for them. The bytes are compared outside the
    // lock, so that remember() never waits for a comparison.
    void takeStoredContent() {
        std::deque<PendingStored> pending;
        {
            const std::lock_guard lock(m_mutex);
            pending.swap(m_storedContent);
        }
        for (PendingStored &item : pending) {
            const StoredContent &content = item.content;
            const bool image = content.kind == StoredContent::Kind::Image;
            const Source stored =
                image ? ClipboardAnswerSource::storedPicture(content.read)
                      : ClipboardAnswerSource::storedText(content.read, content.clipboardBytes.size());
            // The indexes of the entries to let go of, and the buffer each held when compared. An
            // image's other types are the same picture: they go with the one that was stored.
            const auto matching = [&](const Entries &entries) {
                QList<std::pair<qsizetype, const char *>> found;
                bool storedHere = false;
                for (qsizetype i = 0; i < entries.size(); ++i) {
                    const Entry &entry = entries[i];
                    if (entry.source || !sameBytes(entry.bytes, content.clipboardBytes))
                        continue;
                    if (image && !isStoredImageTarget(entry.target))
                        continue;
                    found.append({i, entry.bytes.constData()});
                    storedHere = true;
                }
                if (image && storedHere) {
                    for (qsizetype i = 0; i < entries.size(); ++i) {
                        const Entry &entry = entries[i];
                        if (!entry.source && isStoredImageTarget(entry.target) &&
                            !sameBytes(entry.bytes, content.clipboardBytes))
                            found.append({i, entry.bytes.constData()});
                    }
                }
                return found;
            };
            const auto letGo = [&](Entries &entries, const QList<std::pair<qsizetype, const char *>> &found) {
                for (const auto &[index, data] : found) {
                    if (index >= entries.size())
                        continue;
                    Entry &entry = entries[index];
                    if (!entry.source && entry.bytes.constData() == data) {
                        entry.bytes = QByteArray();
                        entry.source = stored;
                    }
                }
            };
            Entries remembered;
            std::optional<Entries> handedOver;
            {
                const std::lock_guard lock(m_mutex);
                if (m_rememberedOwner == item.owner)
                    remembered = m_remembered;
                if (m_handedOver && m_handedOver->owner == item.owner)
                    handedOver = m_handedOver->content;
            }
            const auto inRemembered = matching(remembered);
            const auto inHandedOver = handedOver ? matching(*handedOver) : decltype(inRemembered)();
            remembered.clear();
            handedOver.reset();
            {
                const std::lock_guard lock(m_mutex);
                if (m_rememberedOwner == item.owner)
                    letGo(m_remembered, inRemembered);
                if (m_handedOver && m_handedOver->owner == item.owner)
                    letGo(m_handedOver->content, inHandedOver);
            }
            if (m_served && m_served->from == item.owner) {
                letGo(m_served->content, matching(m_served->content));
                // The added types are made from the history's copy now, not the bytes let go of.
                addPictureTypes(m_served->content);
                if (holdsStored(m_served->content))
                    m_servedStoredOf.store(item.owner);
            }
        }
    }

    // Content whose stored text or image has been deleted is neither offered nor kept any more:
    // every paste of it would fail.
    void dropDeletedContent() {
        std::deque<xcb_window_t> owners;
        {
            const std::lock_guard lock(m_mutex);
            owners.swap(m_deletedStored);
        }
        for (const xcb_window_t owner : owners) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_rememberedOwner == owner && holdsStored(m_remembered)) {
                    m_remembered.clear();
                    m_deletedContentOwner = owner;
                }
                if (m_handedOver && m_handedOver->owner == owner && holdsStored(m_handedOver->content)) {
                    m_handedOver.reset();
                    m_deletedContentOwner = owner;
                }
            }
            if (m_served && m_served->from == owner && holdsStored(m_served->content)) {
                stopServing();
                xcb_flush(m_connection);
            }
        }
    }

    // Lets go of a clipboard taken over, as of the take-over: a copy made since by someone else
    // stays.
    void stopServing() {
        if (m_served)
            xcb_set_selection_owner(m_connection, XCB_NONE, m_clipboard, m_served->time);
        m_served.reset();
        m_servedFrom.store(XCB_NONE);
        m_servedStoredOf.store(XCB_NONE);
        releaseAnswers();
    }

    void countKeptBytes() {
        QSet<const char *> counted;
        qint64 total = 0;
        const auto add = [&](const Entries &entries) {
            for (const Entry &entry : entries) {
                if (!entry.bytes.isEmpty() && !counted.contains(entry.bytes.constData())) {
                    counted.insert(entry.bytes.constData());
                    total += entry.bytes.size();
                }
            }
        };
        {
            const std::lock_guard lock(m_mutex);
            add(m_remembered);
            if (m_handedOver)
                add(m_handedOver->content);
        }
        if (m_served)
            add(m_served->content);
        m_keptBytes.store(total);
    }

    void publishCounts() {
        const IncrementalSends::Counts &sends = m_sends.counts();
        const std::lock_guard lock(m_countsMutex);
        m_counts.waiting = qsizetype(m_waiting.size());
        m_counts.peakWaiting = m_peakWaiting;
        m_counts.announced = sends.announced;
        m_counts.started = sends.started;
        m_counts.peakAnnounced = sends.peakAnnounced;
        m_counts.peakStarted = sends.peakStarted;
        m_counts.answerBytes = m_answers.heldBytes();
        m_counts.peakAnswerBytes = m_answers.peakHeldBytes();
    }

    // The content kept for an owner that went: what capture read from it, and what it handed over
    // besides. The owner cannot have changed its content in between (it would have become the
    // owner anew), so for a target both hold, what was read stands: a hand-over cut short, or
    // asked for by a careless client, never leaves less.
    std::optional<Entries> keptFor(xcb_window_t owner) {
        const std::lock_guard lock(m_mutex);
        const bool handedOver = m_handedOver && m_handedOver->owner == owner;
        const bool remembered = m_rememberedOwner == owner && !m_remembered.isEmpty();
        if (!handedOver && !remembered)
            return std::nullopt;
        Entries content = remembered ? m_remembered : Entries();
        if (handedOver) {
            for (const Entry &entry : std::as_const(m_handedOver->content)) {
                if (!holdsTarget(content, entry.target))
                    content.append(entry);
            }
        }
        return content;
    }

    void takeOverFrom(xcb_window_t vanished) {
        // Another clipboard manager of the display keeps the clipboard alive.
        if (!m_managing.load())
            return;
        const std::optional<Entries> content = keptFor(vanished);
        if (!content)
            return; // perhaps not read yet: takeOverLateContent() looks again when it is
        m_vanishedOwner = XCB_NONE;
        {
            const std::lock_guard lock(m_mutex);
            m_handedOver.reset();
        }
        // At the time the owner went: a copy made since by someone else is never overridden.
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, m_vanishedTime);
        if (m_x.owner(m_clipboard) != m_window)
            return;
        releaseAnswers();
        m_served = Served{served(*content), m_vanishedTime, vanished};
        m_servedFrom.store(vanished);
        m_servedStoredOf.store(holdsStored(m_served->content) ? vanished : xcb_window_t(XCB_NONE));
        X11ClipboardManager *owner = m_owner;
        QMetaObject::invokeMethod(
            owner, [owner] { Q_EMIT owner->tookOver(); }, Qt::QueuedConnection);
    }

    // The content of an owner that went before its content had been read arrives now.
    void takeOverLateContent() {
        if (m_vanishedOwner == XCB_NONE || m_currentOwner != XCB_NONE || m_served)
            return;
        takeOverFrom(m_vanishedOwner);
    }

    void notifyRequestor(const xcb_selection_request_event_t &request, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(m_connection);
    }

    void refuse(const xcb_selection_request_event_t &request) { notifyRequestor(request, XCB_NONE); }

    // The property to answer in; an obsolete requestor that names none gets the target's name.
    static xcb_atom_t answerProperty(const xcb_selection_request_event_t &request) {
        return request.property != XCB_NONE ? request.property : request.target;
    }

    void answerManagerRequest(const xcb_selection_request_event_t &request) {
        if (!m_managing.load()) {
            refuse(request);
            return;
        }
        const xcb_atom_t property = answerProperty(request);
        if (request.target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_saveTargets, m_timestamp};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, 3, offered);
            notifyRequestor(request, property);
        } else if (request.target == m_timestamp) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &m_managerTime);
            notifyRequestor(request, property);
        } else if (request.target == m_saveTargets) {
            notifyRequestor(request, saveHandedOver(request) ? property : xcb_atom_t(XCB_NONE));
        } else {
            refuse(request);
        }
    }

    // Whether two resources belong to one client: the server gives each client ids that agree
    // outside the mask it gives every client alike.
    bool sameClient(xcb_window_t a, xcb_window_t b) const { return (a & ~m_idMask) == (b & ~m_idMask); }

    // SAVE_TARGETS: the clipboard's owner hands its content over before it goes.
    bool saveHandedOver(const xcb_selection_request_event_t &request) {
        const std::optional<xcb_window_t> owner = m_x.owner(m_clipboard);
        if (!owner || *owner == XCB_NONE)
            return false;
        if (*owner == m_window)
            return true; // already kept here
        // Only the owner may hand its content over: anyone else could have it replaced.
        if (!sameClient(request.requestor, *owner)) {
            qCInfo(lcClipboard).noquote()
                << QStringLiteral(
                       "Refused a hand-over asked by window 0x%1, which does not own the clipboard")
                       .arg(request.requestor, 0, 16);
            return false;
        }
        {
            const std::lock_guard lock(m_mutex);
            if (*owner == m_deletedContentOwner)
                return false; // its copy was deleted from the history
        }
        QList<xcb_atom_t> wanted;
        // The targets the requestor names in its property; none named means all it offers.
        if (request.property != XCB_NONE) {
            XcbPtr<xcb_get_property_reply_t> named(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, request.requestor, request.property,
                                                        XCB_ATOM_ATOM, 0, 4096),
                                       nullptr));
            if (named && named->type == XCB_ATOM_ATOM && named->format == 32) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(named.get()));
                const int count = xcb_get_property_value_length(named.get()) / 4;
                for (int i = 0; i < count; ++i)
                    wanted << atoms[i];
            }
        }
        m_requestTime = request.time;
        m_gaveUp = false;
        if (wanted.isEmpty()) {
            const std::optional<QByteArray> offered = convert(m_targets);
            if (!offered)
                return false;
            const auto *atoms = reinterpret_cast<const xcb_atom_t *>(offered->constData());
            for (qsizetype i = 0; i < offered->size() / qsizetype(sizeof(xcb_atom_t)); ++i)
                wanted << atoms[i];
        }
        // A text or image of this owner the history stored already is its text under any UTF-8
        // name, and its image under any type it can be written as: the owner has not changed its
        // content since (that would have made it the owner anew).
        Source storedText;
        Source storedImage;
        {
            const std::lock_guard lock(m_mutex);
            if (m_rememberedOwner == *owner) {
                for (const Entry &entry : std::as_const(m_remembered)) {
                    if (!isStored(entry))
                        continue;
                    if (entry.source->kind() == ClipboardAnswerSource::Kind::Picture)
                        storedImage = entry.source;
                    else if (utf8TextTargets().contains(entry.target))
                        storedText = entry.source;
                }
            }
        }
        Entries content;
        qsizetype total = 0;
        // The stored text, read once when a legacy text type (STRING, TEXT) brings bytes of its
        // length: an ASCII text is the same bytes under every name, and need not be kept again.
        std::optional<QByteArray> storedTextBytes;
        bool storedTextRead = false;
        static const std::atomic<bool> notCancelled{false};
        for (xcb_atom_t target : std::as_const(wanted)) {
            const QString name = m_x.nameOf(target);
            if (name.isEmpty() || isProtocolTarget(name) ||
                std::any_of(content.cbegin(), content.cend(),
                            [&](const Entry &e) { return e.target == name; }))
                continue;
            if (storedText && utf8TextTargets().contains(name)) {
                content.append(Entry{name, QByteArray(), storedText});
                continue;
            }
            if (storedImage && isStoredImageTarget(name)) {
                content.append(Entry{name, QByteArray(), storedImage});
                continue;
            }
            const std::optional<QByteArray> bytes = convert(target);
            if (m_gaveUp)
                break;
            if (!bytes || total + bytes->size() > handOverByteLimit)
                continue;
            // An empty picture is no picture: a paste of it would fail.
            if (bytes->isEmpty() && isStoredImageTarget(name))
                continue;
            if (storedText && bytes->size() == storedText->textSize()) {
                if (!storedTextRead) {
                    storedTextBytes = storedText->make({}, std::nullopt, notCancelled);
                    storedTextRead = true;
                }
                if (storedTextBytes && *storedTextBytes == *bytes) {
                    content.append(Entry{name, QByteArray(), storedText});
                    continue;
                }
            }
            total += bytes->size();
            content.append(Entry{name, *bytes, nullptr});
        }
        if (content.isEmpty())
            return false;
        if (m_mayKeep) {
            Content judged; // stored content stands as empty bytes: the policy looks at markers
            for (const Entry &entry : std::as_const(content))
                judged.append({entry.target, entry.bytes});
            if (!m_mayKeep(judged))
                return false;
        }
        const std::lock_guard lock(m_mutex);
        m_handedOver = HandedOver{*owner, std::move(content)};
        return true;
    }

    // One transfer of one CLIPBOARD target from its owner to our window, small or incremental.
    // Events that are not part of it wait for the main loop. An owner that stops answering, or
    // offers more than a hand-over keeps, is not asked for more.
    std::optional<QByteArray> convert(xcb_atom_t target) {
        if (m_gaveUp || m_x.isStopping())
            return std::nullopt;
        XcbSelectionConnection::Request request;
        request.target = target;
        // A window of its own: a transfer given up here is drained, and a late part of it must
        // not land in the next one, nor in the property serverTime() writes.
        request.window = m_x.makeWindow();
        request.property = m_transfer;
        request.time = m_requestTime;
        request.firstAnswer = m_timeout;
        request.eachPart = m_timeout;
        request.byteLimit = handOverByteLimit;
        XcbSelectionConnection::Result result = m_x.transfer(request, [&](Event &&event) {
            m_deferred.push_back(std::move(event));
            return true;
        });
        m_x.releaseWindow(request.window);
        using Outcome = XcbSelectionConnection::Outcome;
        switch (result.outcome) {
        case Outcome::Received:
            return std::move(result.bytes);
        case Outcome::NoAnswer:
        case Outcome::NoNextPart:
        case Outcome::OverLimit:
            m_gaveUp = true;
            break;
        case Outcome::Refused:
        case Outcome::Abandoned:
        case Outcome::Failed:
            break;
        }
        return std::nullopt;
    }

    // A paste from the clipboard while we own it.
    void serve(const xcb_selection_request_event_t &request) {
        // Requests are served whatever time they carry: a paste right after a take-over may name
        // a time the requestor saw before it, and refusing it would lose the paste.
        if (!m_served) {
            refuse(request);
            return;
        }
        const quint64 sequence = ++m_requests;
        const xcb_atom_t property = answerProperty(request);
        if (request.target == m_targets) {
            QList<xcb_atom_t> offered{m_targets, m_timestamp};
            for (const Entry &entry : std::as_const(m_served->content)) {
                if (const xcb_atom_t target = m_x.atom(entry.target.toLatin1()); target != XCB_NONE)
                    offered << target;
            }
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.constData());
            notifyRequestor(request, property);
            return;
        }
        if (request.target == m_timestamp) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &m_served->time);
            notifyRequestor(request, property);
            return;
        }
        const QString name = m_x.nameOf(request.target);
        const auto found = std::find_if(m_served->content.cbegin(), m_served->content.cend(),
                                        [&](const Entry &entry) { return entry.target == name; });
        if (name.isEmpty() || found == m_served->content.cend()) {
            refuse(request);
            return;
        }
        if (found->source) {
            answerFromSource(request, found->source, name, sequence);
            return;
        }
        answer(request, std::make_shared<const QByteArray>(found->bytes), sequence);
    }

    // A paste of content whose answer is made when asked for. Made once per content and type, on
    // a thread of its own, and then shared by every paste of it: however many pastes come, and
    // however carelessly, the answer is held once. A requestor whose window is gone already is not
    // answered, and no work is started for it.
    void answerFromSource(const xcb_selection_request_event_t &request, const Source &source,
                          const QString &target, quint64 sequence) {
        if (!watchRequestor(request.requestor))
            return;
        const ClipboardAnswerCache::Key key = ClipboardAnswerCache::keyOf(*source, target);
        if (const Bytes made = m_answers.find(key)) {
            answer(request, made, sequence);
            unwatchRequestor(request.requestor);
            return;
        }
        // A requestor asking again into the same property wants only the latest answer: the one
        // before is dropped without a word, as a refusal now would read as the answer to this one.
        const auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const Waiting &waiting) {
            return waiting.request.requestor == request.requestor &&
                   answerProperty(waiting.request) == answerProperty(request);
        });
        if (same != m_waiting.end()) {
            unwatchRequestor(same->request.requestor);
            m_waiting.erase(same);
        }
        // Beyond the bound the newest paste is refused, not one that has waited longer: every
        // waiting paste is answered together once its answer is made, so the queue empties at
        // once, and a refused requestor can ask again.
        if (m_waiting.size() >= m_limits.waiting) {
            refuse(request);
            unwatchRequestor(request.requestor);
            return;
        }
        m_waiting.push_back(Waiting{request, key, sequence});
        m_peakWaiting = std::max(m_peakWaiting, qsizetype(m_waiting.size()));
        m_answers.request(source, target);
        startJobs();
    }

    void startJobs() {
        m_answers.startJobs([this](const ClipboardAnswerCache::Key &key) {
            return std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                               [&](const Waiting &waiting) { return waiting.key == key; });
        });
    }

    // The answers made since the last turn go to every paste waiting for them, in the order the
    // pastes came.
    void answerMade() {
        for (const ClipboardAnswerCache::Made &made : m_answers.takeMade()) {
            for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
                if (waiting->key != made.key) {
                    ++waiting;
                    continue;
                }
                if (made.bytes)
                    answer(waiting->request, made.bytes, waiting->sequence);
                else
                    refuse(waiting->request);
                unwatchRequestor(waiting->request.requestor);
                waiting = m_waiting.erase(waiting);
            }
        }
        // Also as sends end, an answer no send holds any more may go, and make room for the next.
        startJobs();
    }

    // The clipboard is no longer served with the content the answers were made from: they are let
    // go of, their conversions given up, and the pastes waiting for them refused.
    void releaseAnswers() {
        m_answers.clear();
        for (const Waiting &waiting : m_waiting) {
            refuse(waiting.request);
            unwatchRequestor(waiting.request.requestor);
        }
        m_waiting.clear();
    }

    // Hears of the requestor's window going, for as long as a paste of it waits or is sent: a
    // requestor that quits or crashes is forgotten at once. False when the window is gone already.
    bool watchRequestor(xcb_window_t window) {
        if (window == m_window)
            return true;
        if (const auto watched = m_watched.find(window); watched != m_watched.end()) {
            ++watched.value();
            return true;
        }
        // Property changes too: the receiver of a large answer asks for each piece by deleting it.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &events)));
        if (error)
            return false;
        m_watched.insert(window, 1);
        return true;
    }

    void unwatchRequestor(xcb_window_t window) {
        const auto watched = m_watched.find(window);
        if (window == m_window || watched == m_watched.end() || --watched.value() > 0)
            return;
        m_watched.erase(watched);
        // Its other events are of no interest; an error, should it have gone meanwhile, is ignored.
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &none);
    }

    // The requestor's window is gone: nothing more is sent to it, and its waiting pastes are
    // dropped (their answers are still made should someone else wait for them).
    void requestorGone(xcb_window_t window) {
        if (!m_watched.remove(window))
            return;
        m_sends.requestorGone(window);
        std::erase_if(m_waiting, [&](const Waiting &waiting) { return waiting.request.requestor == window; });
    }

    // Gives the requestor the bytes: in its property at once, or piece by piece when large.
    void answer(const xcb_selection_request_event_t &request, const Bytes &bytes, quint64 sequence) {
        const xcb_atom_t property = answerProperty(request);
        if (bytes->size() <= IncrementalSends::pieceBytes) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(bytes->size()), bytes->constData());
            notifyRequestor(request, property);
            return;
        }
        // Too large for one property: the receiver takes it piece by piece, deleting each. A
        // requestor gone already gets nothing.
        if (!watchRequestor(request.requestor))
            return;
        if (!m_sends.add(request.requestor, property, request.target, bytes, sequence, Clock::now())) {
            unwatchRequestor(request.requestor);
            refuse(request);
            return;
        }
        const uint32_t size = uint32_t(std::min<qsizetype>(bytes->size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1,
                            &size);
        notifyRequestor(request, property);
    }

    // IncrementalSends::Wire
    void put(quint32 requestor, quint32 property, quint32 type, QByteArrayView piece) override {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            uint32_t(piece.size()), piece.data());
        xcb_flush(m_connection);
    }
    void release(quint32 requestor) override { unwatchRequestor(requestor); }

    static constexpr std::size_t concurrentJobs = 4;

    KeepPolicy m_mayKeep;
    std::chrono::milliseconds m_timeout;
    Limits m_limits;
    X11ClipboardManager *m_owner = nullptr;
    XcbSelectionConnection m_x;
    std::atomic<bool> m_managing{false};
    bool m_ready = false;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    uint32_t m_idMask = 0;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_manager = XCB_NONE;
    xcb_atom_t m_saveTargets = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_timestamp = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_managerMessage = XCB_NONE;
    xcb_atom_t m_transfer = XCB_NONE;
    xcb_timestamp_t m_managerTime = XCB_CURRENT_TIME;
    xcb_timestamp_t m_requestTime = XCB_CURRENT_TIME;
    bool m_gaveUp = false;
    std::deque<Event> m_deferred;

    xcb_window_t m_currentOwner = XCB_NONE;
    xcb_window_t m_vanishedOwner = XCB_NONE;
    xcb_timestamp_t m_vanishedTime = XCB_CURRENT_TIME;
    std::optional<Served> m_served;

    std::atomic<xcb_window_t> m_servedFrom{XCB_NONE};
    std::atomic<xcb_window_t> m_servedStoredOf{XCB_NONE};
    std::atomic<qint64> m_keptBytes{0};
    mutable std::mutex m_countsMutex;
    PasteCounts m_counts;

    // The content kept for owners: remembered from the caller's thread, handed over on this one;
    // and what other threads hand this loop (stored content, deletions).
    mutable std::mutex m_mutex;
    std::optional<HandedOver> m_handedOver;
    Entries m_remembered;
    xcb_window_t m_rememberedOwner = XCB_NONE;
    // Content the history has stored, for takeStoredContent().
    std::deque<PendingStored> m_storedContent;
    // Owners whose stored content has been deleted, for dropDeletedContent().
    std::deque<xcb_window_t> m_deletedStored;
    // The application's latest own copy, for takeOwnCopy().
    std::optional<OwnCopy> m_ownCopy;

    // The hand-over of the application's own copy as it quits.
    std::mutex m_handOverMutex;
    std::condition_variable m_handOverChanged;
    HandOver m_handOver = HandOver::None;
    std::optional<Clock::time_point> m_handOverDeadline;
    bool m_ownCopyHandedOver = false;

    // This loop's own: the answers made and being made, the pastes waiting for them (in the order
    // they came), the windows of requestors waited for or sent to, and the large answers being
    // sent.
    ClipboardAnswerCache m_answers;
    std::deque<Waiting> m_waiting;
    qsizetype m_peakWaiting = 0;
    quint64 m_requests = 0;
    QHash<xcb_window_t, int> m_watched;
    IncrementalSends m_sends;
    // The owner whose current copy was deleted: nothing of it is kept should it go.
    xcb_window_t m_deletedContentOwner = XCB_NONE;
};

X11ClipboardManager::X11ClipboardManager(KeepPolicy mayKeep, std::chrono::milliseconds transferTimeout,
                                         const QByteArray &displayName, QObject *parent)
    : QObject(parent)
    , m_connection(std::make_unique<Connection>(std::move(mayKeep), transferTimeout, displayName, Limits())) {
    if (m_connection->isReady())
        m_thread = std::thread([this] { m_connection->run(this); });
}

X11ClipboardManager::~X11ClipboardManager() {
    stop();
}

bool X11ClipboardManager::managesClipboard() const {
    return isRunning() && m_connection->managesClipboard();
}

quint32 X11ClipboardManager::window() const {
    return m_connection->isReady() ? m_connection->window() : 0;
}

void X11ClipboardManager::remember(quint32 owner, Content content) {
    if (m_connection->isReady())
        m_connection->remember(owner, std::move(content));
}

bool X11ClipboardManager::keepsContentOf(quint32 owner) const {
    return isRunning() && m_connection->keepsContentOf(owner);
}

void X11ClipboardManager::serveFromStore(quint32 owner, StoredContent stored) {
    if (isRunning())
        m_connection->serveFromStore(owner, std::move(stored));
}

void X11ClipboardManager::storedContentDeleted(quint32 owner) {
    if (isRunning())
        m_connection->storedContentDeleted(owner);
}

bool X11ClipboardManager::servesContentOf(quint32 owner) const {
    return isRunning() && m_connection->servesContentOf(owner);
}

bool X11ClipboardManager::servesStoredContentOf(quint32 owner) const {
    return isRunning() && m_connection->servesStoredContentOf(owner);
}

qint64 X11ClipboardManager::keptBytes() const {
    return m_connection->isReady() ? m_connection->keptBytes() : 0;
}

void X11ClipboardManager::serveOwnCopy(Content content, QList<Pasteboard::PendingData> pending) {
    if (isRunning())
        m_connection->serveOwnCopy(std::move(content), std::move(pending));
}

X11ClipboardManager::PasteCounts X11ClipboardManager::pasteCounts() const {
    return m_connection->isReady() ? m_connection->pasteCounts() : PasteCounts();
}

void X11ClipboardManager::stop() {
    if (!m_thread.joinable())
        return;
    m_connection->handOverOwnCopy(handOverTimeout);
    m_connection->stop();
    m_thread.join();
    m_connection->joinJobs();
    m_connection->release();
}
