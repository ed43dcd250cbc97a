#include "platform/clipboard/X11ClipboardManager.h"

#include "platform/clipboard/CancellableBytesDevice.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/clipboard/TransferPngWriter.h"
#include "platform/xcb/XcbSelectionConnection.h"

#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMetaObject>
#include <QSet>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace {

using Clock = XcbSelectionConnection::Clock;
using Event = XcbSelectionConnection::Event;

// Larger content goes out in pieces of this size (the incremental transfer), so that no single
// property exceeds what every server and client takes.
constexpr qsizetype chunkBytes = 256 * 1024;
// An incremental send whose receiver stopped taking pieces is dropped after this long.
constexpr auto staleSend = std::chrono::seconds(10);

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

const QString &tiffTarget() {
    static const QString name = QStringLiteral("image/tiff");
    return name;
}

// A stored image (TIFF) as the image type asked for; nothing when it cannot be read or written so,
// or once `cancelled` is set. Decoded and encoded through devices that fail once cancelled, so
// that a conversion let go of (the clipboard changed hands, the manager is stopping) ends within a
// strip or a row.
std::optional<QByteArray> storedImageAs(QByteArray tiff, const QString &target,
                                        const std::atomic<bool> &cancelled) {
    if (target == tiffTarget())
        return tiff;
    QImage image;
    {
        CancellableBytesDevice stored(&tiff, cancelled);
        stored.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QImageReader reader(&stored, "tiff");
        image = reader.read();
    }
    tiff = QByteArray(); // the decoded image stands for it now
    if (image.isNull() || cancelled.load())
        return std::nullopt;
    if (target == QLatin1String("image/png"))
        return TransferPngWriter::write(std::move(image), cancelled);
    const QByteArray format = QImageWriter::imageFormatsForMimeType(target.toLatin1()).value(0);
    if (format.isEmpty())
        return std::nullopt;
    QByteArray written;
    CancellableBytesDevice out(&written, cancelled);
    out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QImageWriter writer(&out, format);
    if (!writer.write(image) || cancelled.load())
        return std::nullopt;
    return written;
}

} // namespace

bool X11ClipboardManager::isTextTarget(const QString &target) {
    return utf8TextTargets().contains(target) || target == QLatin1String("STRING");
}

bool X11ClipboardManager::isStoredImageTarget(const QString &target) {
    static const QList<QByteArray> writable = QImageWriter::supportedMimeTypes();
    return target == tiffTarget() ||
           (target.startsWith(QLatin1String("image/")) && writable.contains(target.toLatin1()));
}

class X11ClipboardManager::Connection {
    // A stored text or image the manager reads back instead of keeping its bytes.
    struct Stored {
        Pasteboard::StoredReader read;
        StoredContent::Kind kind = StoredContent::Kind::Text;
        qsizetype size = 0; // a text's, in UTF-8 bytes
    };

    // One target's content: its bytes, or the stored text or image that stands for them.
    struct Entry {
        QString target;
        QByteArray bytes;
        std::shared_ptr<const Stored> stored;
    };
    using Entries = QList<Entry>;

    static Entries entriesOf(X11ClipboardManager::Content content) {
        Entries entries;
        entries.reserve(content.size());
        for (auto &[target, bytes] : content)
            entries.append(Entry{target, std::move(bytes), nullptr});
        return entries;
    }

    static bool holdsStored(const Entries &entries) {
        return std::any_of(entries.cbegin(), entries.cend(), [](const Entry &entry) { return entry.stored; });
    }

    static bool holdsTarget(const Entries &entries, const QString &target) {
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const Entry &e) { return e.target == target; });
    }

    // A stored image is offered as TIFF too, the form it is read back in without a conversion.
    static void addStoredImageTiff(Entries &entries) {
        for (const Entry &entry : std::as_const(entries)) {
            if (entry.stored && entry.stored->kind == StoredContent::Kind::Image) {
                if (!holdsTarget(entries, tiffTarget()))
                    entries.append(Entry{tiffTarget(), QByteArray(), entry.stored});
                return;
            }
        }
    }

    static Entries withAliases(const Entries &content) {
        Entries served = content;
        for (const Entry &entry : content) {
            if (!utf8TextTargets().contains(entry.target))
                continue;
            for (const QString &alias : utf8TextTargets()) {
                if (!holdsTarget(served, alias))
                    served.append(Entry{alias, entry.bytes, entry.stored});
            }
            break;
        }
        addStoredImageTiff(served);
        return served;
    }

    // Bytes the same as the stored text's: the same buffer, as capture shares it, or equal bytes.
    static bool sameBytes(const QByteArray &kept, const QByteArray &stored) {
        return kept.size() == stored.size() && (kept.constData() == stored.constData() || kept == stored);
    }

public:
    Connection(KeepPolicy mayKeep, std::chrono::milliseconds timeout, const QByteArray &displayName)
        : m_mayKeep(std::move(mayKeep))
        , m_timeout(timeout)
        , m_x(displayName, "CLIPBOARD") {
        if (!m_x.isReady())
            return;
        m_connection = m_x.connection();
        m_window = m_x.window();
        m_clipboard = m_x.selection();
        m_manager = m_x.atom("CLIPBOARD_MANAGER");
        m_saveTargets = m_x.atom("SAVE_TARGETS");
        m_targets = m_x.atom("TARGETS");
        m_timestamp = m_x.atom("TIMESTAMP");
        m_incr = m_x.atom("INCR");
        m_managerMessage = m_x.atom("MANAGER");
        m_transfer = m_x.atom("_KESTROVA_CLIPBOARD_MANAGER_TRANSFER");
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

    qint64 keptBytes() const { return m_keptBytes.load(); }

    bool keepsContentOf(xcb_window_t owner) {
        if (!m_managing.load() || owner == XCB_NONE)
            return false;
        const std::lock_guard lock(m_mutex);
        return (m_handedOver && m_handedOver->owner == owner) ||
               (m_rememberedOwner == owner && !m_remembered.isEmpty());
    }

    // Any thread: ends run() at once.
    void stop() { m_x.stop(); }

    // After run() has ended: the answers being made are given up, and their threads joined. A
    // conversion gives up within a strip or a row, so this takes no longer than one read from the
    // store: quitting does not wait for a large picture to be converted for nobody.
    void joinJobs() {
        for (auto &[id, job] : m_jobs)
            job.cancelled->store(true);
        for (auto &[id, job] : m_jobs)
            job.thread.join();
        m_jobs.clear();
    }

    // After run() has ended: gives both selections up, so that nobody waits for this manager.
    void release() {
        if (!m_connection || xcb_connection_has_error(m_connection))
            return;
        if (m_managing.exchange(false))
            xcb_set_selection_owner(m_connection, XCB_NONE, m_manager, m_managerTime);
        stopServing();
        // A round trip: once it returns, the server has let go of both.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    void run(X11ClipboardManager *manager) {
        m_owner = manager;
        while (!m_x.isStopping()) {
            takeStoredContent();
            dropDeletedContent();
            answerMade();
            takeOverLateContent();
            countKeptBytes();
            Event event = nextEvent(pollDeadline());
            if (event)
                handle(event.get());
            dropStaleSends();
        }
    }

private:
    struct Served {
        Entries content;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        xcb_window_t from = XCB_NONE; // the owner that went
    };
    struct HandedOver {
        xcb_window_t owner = XCB_NONE;
        Entries content;
    };
    struct PendingStored {
        xcb_window_t owner = XCB_NONE;
        StoredContent content;
    };
    // An answer made from stored content for one kind of paste: the text under every text name
    // (an empty type), or the image as one type. Made once, on a thread, and shared by every paste
    // of it, and by the sends of those pastes, until the clipboard is no longer served with it.
    using AnswerKey = std::pair<const Stored *, QString>;
    struct Answer {
        std::shared_ptr<const Stored> stored;
        std::optional<QByteArray> bytes; // once made
        quint64 job = 0;                 // the job making it; 0 once made, or while it waits for one
        quint64 lastUse = 0;             // for letting the least recently pasted go first
    };
    // A paste waiting for its answer to be made.
    struct Waiting {
        xcb_selection_request_event_t request{};
        AnswerKey key;
    };
    // A job's answer: nothing when the store no longer has the content or it could not be converted.
    struct Made {
        quint64 job = 0;
        std::optional<QByteArray> bytes;
    };
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct IncrSend {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray bytes; // shared with the answer or the content served, never a copy of its own
        qsizetype offset = 0;
        Clock::time_point lastActivity;
        bool started = false; // the receiver has taken the announcement, asking for the first piece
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

    std::optional<Clock::time_point> pollDeadline() const {
        if (m_sends.isEmpty())
            return std::nullopt;
        return Clock::now() + std::chrono::seconds(1);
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
                m_servedStoredOf.store(XCB_NONE);
                releaseAnswers();
            } else if (clear->selection == m_manager)
                m_managing.store(false); // another manager took over
        } else if (type == XCB_PROPERTY_NOTIFY) {
            continueSend(*reinterpret_cast<const xcb_property_notify_event_t *>(event));
        } else if (type == XCB_DESTROY_NOTIFY) {
            requestorGone(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        } else if (const xcb_xfixes_selection_notify_event_t *notify = m_x.ownerNotice(event)) {
            followOwner(*notify);
        }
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
            const auto stored = std::make_shared<const Stored>(
                Stored{content.read, content.kind, image ? 0 : content.clipboardBytes.size()});
            // The indexes of the entries to let go of, and the buffer each held when compared. An
            // image's other types are the same picture: they go with the one that was stored.
            const auto matching = [&](const Entries &entries) {
                QList<std::pair<qsizetype, const char *>> found;
                bool storedHere = false;
                for (qsizetype i = 0; i < entries.size(); ++i) {
                    const Entry &entry = entries[i];
                    if (entry.stored || !sameBytes(entry.bytes, content.clipboardBytes))
                        continue;
                    if (image && !isStoredImageTarget(entry.target))
                        continue;
                    found.append({i, entry.bytes.constData()});
                    storedHere = true;
                }
                if (image && storedHere) {
                    for (qsizetype i = 0; i < entries.size(); ++i) {
                        const Entry &entry = entries[i];
                        if (!entry.stored && isStoredImageTarget(entry.target) &&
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
                    if (!entry.stored && entry.bytes.constData() == data) {
                        entry.bytes = QByteArray();
                        entry.stored = stored;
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
                addStoredImageTiff(m_served->content);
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

    // The content kept for an owner that went: what it handed over, else what was read from it.
    std::optional<Entries> keptFor(xcb_window_t owner) {
        const std::lock_guard lock(m_mutex);
        if (m_handedOver && m_handedOver->owner == owner)
            return m_handedOver->content;
        if (m_rememberedOwner == owner && !m_remembered.isEmpty())
            return m_remembered;
        return std::nullopt;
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
        m_served = Served{withAliases(*content), m_vanishedTime, vanished};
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

    // SAVE_TARGETS: the clipboard's owner hands its content over before it goes.
    bool saveHandedOver(const xcb_selection_request_event_t &request) {
        const std::optional<xcb_window_t> owner = m_x.owner(m_clipboard);
        if (!owner || *owner == XCB_NONE)
            return false;
        if (*owner == m_window)
            return true; // already kept here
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
        std::shared_ptr<const Stored> storedText;
        std::shared_ptr<const Stored> storedImage;
        {
            const std::lock_guard lock(m_mutex);
            if (m_rememberedOwner == *owner) {
                for (const Entry &entry : std::as_const(m_remembered)) {
                    if (!entry.stored)
                        continue;
                    if (entry.stored->kind == StoredContent::Kind::Image)
                        storedImage = entry.stored;
                    else if (utf8TextTargets().contains(entry.target))
                        storedText = entry.stored;
                }
            }
        }
        Entries content;
        qsizetype total = 0;
        // The stored text, read once when a legacy text type (STRING, TEXT) brings bytes of its
        // length: an ASCII text is the same bytes under every name, and need not be kept again.
        std::optional<QByteArray> storedTextBytes;
        bool storedTextRead = false;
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
            if (storedText && bytes->size() == storedText->size) {
                if (!storedTextRead) {
                    storedTextBytes = storedText->read();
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
        request.property = m_transfer;
        request.time = m_requestTime;
        request.firstAnswer = m_timeout;
        request.eachPart = m_timeout;
        request.byteLimit = handOverByteLimit;
        XcbSelectionConnection::Result result = m_x.transfer(request, [&](Event &&event) {
            m_deferred.push_back(std::move(event));
            return true;
        });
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
        if (found->stored) {
            answerStored(request, found->stored, name);
            return;
        }
        answer(request, found->bytes);
    }

    // A paste of stored content. Its answer is read back from the store (and an image converted)
    // once per content and type, on a thread of its own, and then shared by every paste of it:
    // however many pastes come, and however carelessly, the content is held once. A requestor
    // whose window is gone already is not answered, and no work is started for it.
    void answerStored(const xcb_selection_request_event_t &request,
                      const std::shared_ptr<const Stored> &stored, const QString &target) {
        if (!watchRequestor(request.requestor))
            return;
        const AnswerKey key{stored.get(), stored->kind == StoredContent::Kind::Image ? target : QString()};
        auto found = m_answers.find(key);
        if (found != m_answers.end() && found->second.bytes) {
            found->second.lastUse = ++m_uses;
            answer(request, *found->second.bytes);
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
        if (m_waiting.size() >= waitingLimit) {
            refuse(request);
            unwatchRequestor(request.requestor);
            return;
        }
        m_waiting.push_back(Waiting{request, key});
        if (found == m_answers.end()) {
            m_answers.emplace(key, Answer{stored, std::nullopt, 0, ++m_uses});
            m_toMake.push_back(key);
        }
        startJobs();
    }

    // Starts the answers waited for, a few at a time; one nobody waits for any more is not made.
    void startJobs() {
        while (!m_toMake.empty() && m_jobs.size() < concurrentJobs) {
            const AnswerKey key = m_toMake.front();
            m_toMake.pop_front();
            const auto found = m_answers.find(key);
            if (found == m_answers.end() || found->second.bytes || found->second.job != 0)
                continue;
            if (std::none_of(m_waiting.cbegin(), m_waiting.cend(),
                             [&](const Waiting &waiting) { return waiting.key == key; })) {
                m_answers.erase(found);
                continue;
            }
            const quint64 id = m_nextJob++;
            found->second.job = id;
            // An image already answered as TIFF is converted from those bytes, not read again.
            std::optional<QByteArray> tiff;
            if (const auto stored = m_answers.find({key.first, tiffTarget()});
                stored != m_answers.end() && stored->second.bytes)
                tiff = stored->second.bytes;
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            std::thread thread([this, id, cancelled, stored = found->second.stored, type = key.second,
                                tiff = std::move(tiff)]() mutable {
                // Content deleted from the history since, or no longer stored, is no longer there
                // to paste.
                std::optional<QByteArray> bytes = tiff ? std::move(tiff) : stored->read();
                if (bytes && stored->kind == StoredContent::Kind::Image)
                    bytes = storedImageAs(std::move(*bytes), type, *cancelled);
                else if (bytes && bytes->size() != stored->size)
                    bytes.reset();
                {
                    const std::lock_guard lock(m_mutex);
                    m_made.push_back(Made{id, std::move(bytes)});
                }
                m_x.wake();
            });
            m_jobs.emplace(id, Job{std::move(thread), std::move(cancelled)});
        }
    }

    // The answers made since the last turn go to every paste waiting for them.
    void answerMade() {
        std::deque<Made> made;
        {
            const std::lock_guard lock(m_mutex);
            made.swap(m_made);
        }
        for (Made &done : made) {
            if (const auto job = m_jobs.find(done.job); job != m_jobs.end()) {
                job->second.thread.join(); // it has handed its answer over
                m_jobs.erase(job);
            }
            // An answer let go of meanwhile (the content replaced, or deleted from the history)
            // is not given: its pastes were refused then.
            const auto found = std::find_if(m_answers.begin(), m_answers.end(),
                                            [&](const auto &entry) { return entry.second.job == done.job; });
            if (found == m_answers.end())
                continue;
            const AnswerKey key = found->first;
            if (done.bytes) {
                found->second.job = 0;
                found->second.bytes = std::move(done.bytes);
                found->second.lastUse = ++m_uses;
            } else {
                m_answers.erase(found); // perhaps the store answers again later
            }
            const auto answered = m_answers.find(key);
            for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
                if (waiting->key != key) {
                    ++waiting;
                    continue;
                }
                if (answered != m_answers.end())
                    answer(waiting->request, *answered->second.bytes);
                else
                    refuse(waiting->request);
                unwatchRequestor(waiting->request.requestor);
                waiting = m_waiting.erase(waiting);
            }
            if (answered != m_answers.end())
                keepAnswersWithinLimit(key);
        }
        startJobs();
    }

    // The answers kept stay within their byte limit: the least recently pasted go first. One larger
    // than the limit on its own has been given to the pastes that waited for it, and is not kept.
    void keepAnswersWithinLimit(const AnswerKey &newest) {
        for (;;) {
            qint64 total = 0;
            auto oldest = m_answers.end();
            for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
                if (!it->second.bytes)
                    continue;
                total += it->second.bytes->size();
                if (oldest == m_answers.end() || it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            }
            if (total <= answerByteLimit || oldest == m_answers.end())
                return;
            const bool last = oldest->first == newest;
            m_answers.erase(oldest);
            if (last)
                return;
        }
    }

    // The clipboard is no longer served with the content the answers were made from: they are let
    // go of, their conversions given up, and the pastes waiting for them refused.
    void releaseAnswers() {
        for (const auto &[key, answer] : m_answers) {
            if (const auto job = m_jobs.find(answer.job); answer.job != 0 && job != m_jobs.end())
                job->second.cancelled->store(true);
        }
        m_answers.clear();
        m_toMake.clear();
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
        m_sends.removeIf([&](const IncrSend &send) { return send.requestor == window; });
        std::erase_if(m_waiting, [&](const Waiting &waiting) { return waiting.request.requestor == window; });
    }

    // Gives the requestor the bytes: in its property at once, or piece by piece when large.
    void answer(const xcb_selection_request_event_t &request, const QByteArray &bytes) {
        const xcb_atom_t property = answerProperty(request);
        if (bytes.size() <= chunkBytes) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(bytes.size()), bytes.constData());
            notifyRequestor(request, property);
            return;
        }
        // Too large for one property: the receiver takes it piece by piece, deleting each. A
        // requestor gone already gets nothing.
        if (!watchRequestor(request.requestor))
            return;
        // Asked again into the same property, the receiver wants the new answer, not the rest of
        // the old one.
        for (qsizetype i = 0; i < m_sends.size(); ++i) {
            if (m_sends[i].requestor == request.requestor && m_sends[i].property == property) {
                dropSend(i);
                break;
            }
        }
        if (m_sends.size() >= sendLimit)
            dropLeastActiveSend();
        const uint32_t size = uint32_t(std::min<qsizetype>(bytes.size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1,
                            &size);
        m_sends.append(IncrSend{request.requestor, property, request.target, bytes, 0, Clock::now(), false});
        notifyRequestor(request, property);
    }

    void dropSend(qsizetype index) {
        const xcb_window_t requestor = m_sends[index].requestor;
        m_sends.removeAt(index);
        unwatchRequestor(requestor);
    }

    // Makes room for a new send: a receiver that has not begun taking its answer goes first, then
    // the one that has waited longest without taking a piece. The sends are bounded so, and an
    // ordinary paste always gets one, however many careless requestors never read theirs.
    void dropLeastActiveSend() {
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < m_sends.size(); ++i) {
            const IncrSend &send = m_sends[i];
            if (chosen < 0)
                chosen = i;
            const IncrSend &other = m_sends[chosen];
            if (std::pair(send.started, send.lastActivity) < std::pair(other.started, other.lastActivity))
                chosen = i;
        }
        if (chosen >= 0)
            dropSend(chosen);
    }

    void continueSend(const xcb_property_notify_event_t &notify) {
        if (notify.state != XCB_PROPERTY_DELETE)
            return;
        for (qsizetype i = 0; i < m_sends.size(); ++i) {
            IncrSend &send = m_sends[i];
            if (send.requestor != notify.window || send.property != notify.atom)
                continue;
            const qsizetype length = std::min(chunkBytes, send.bytes.size() - send.offset);
            // The last piece is followed by an empty one, which ends the transfer.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, send.requestor, send.property, send.type,
                                8, uint32_t(length), send.bytes.constData() + send.offset);
            xcb_flush(m_connection);
            send.offset += length;
            send.lastActivity = Clock::now();
            send.started = true;
            if (length == 0)
                dropSend(i);
            return;
        }
    }

    void dropStaleSends() {
        const Clock::time_point now = Clock::now();
        for (qsizetype i = m_sends.size() - 1; i >= 0; --i) {
            if (now - m_sends[i].lastActivity > staleSend)
                dropSend(i);
        }
    }

    KeepPolicy m_mayKeep;
    std::chrono::milliseconds m_timeout;
    X11ClipboardManager *m_owner = nullptr;
    XcbSelectionConnection m_x;
    std::atomic<bool> m_managing{false};
    bool m_ready = false;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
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
    QList<IncrSend> m_sends;

    std::atomic<xcb_window_t> m_servedStoredOf{XCB_NONE};
    std::atomic<qint64> m_keptBytes{0};

    // The content kept for owners: remembered from the caller's thread, handed over on this one;
    // and what other threads hand this loop (stored content, deletions, stored reads done).
    mutable std::mutex m_mutex;
    std::optional<HandedOver> m_handedOver;
    Entries m_remembered;
    xcb_window_t m_rememberedOwner = XCB_NONE;
    // Content the history has stored, for takeStoredContent().
    std::deque<PendingStored> m_storedContent;
    // Owners whose stored content has been deleted, for dropDeletedContent().
    std::deque<xcb_window_t> m_deletedStored;
    // The answers made by jobs, handed over to answerMade().
    std::deque<Made> m_made;

    // This loop's own: the answers of stored content made and being made, the jobs making them
    // (a few at a time; the others wait their turn in m_toMake), the pastes waiting for them, the
    // windows of requestors waited for or sent to, and the large answers being sent.
    static constexpr std::size_t concurrentJobs = 4;
    static constexpr std::size_t waitingLimit = 256;
    static constexpr qsizetype sendLimit = 64;
    static constexpr qint64 answerByteLimit = handOverByteLimit;
    std::map<AnswerKey, Answer> m_answers;
    quint64 m_uses = 0;
    std::deque<AnswerKey> m_toMake;
    std::map<quint64, Job> m_jobs;
    quint64 m_nextJob = 1;
    std::deque<Waiting> m_waiting;
    QHash<xcb_window_t, int> m_watched;
    // The owner whose current copy was deleted: nothing of it is kept should it go.
    xcb_window_t m_deletedContentOwner = XCB_NONE;
};

X11ClipboardManager::X11ClipboardManager(KeepPolicy mayKeep, std::chrono::milliseconds transferTimeout,
                                         const QByteArray &displayName, QObject *parent)
    : QObject(parent)
    , m_connection(std::make_unique<Connection>(std::move(mayKeep), transferTimeout, displayName)) {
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

bool X11ClipboardManager::servesStoredContentOf(quint32 owner) const {
    return isRunning() && m_connection->servesStoredContentOf(owner);
}

qint64 X11ClipboardManager::keptBytes() const {
    return m_connection->isReady() ? m_connection->keptBytes() : 0;
}

void X11ClipboardManager::stop() {
    if (!m_thread.joinable())
        return;
    m_connection->stop();
    m_thread.join();
    m_connection->joinJobs();
    m_connection->release();
}
