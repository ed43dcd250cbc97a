#include "platform/clipboard/X11ClipboardManager.h"

#include "platform/clipboard/Pasteboard.h"
#include "platform/xcb/XcbSelectionConnection.h"

#include <QBuffer>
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

// A stored image (TIFF) as the image type asked for; nothing when it cannot be read or written so.
std::optional<QByteArray> storedImageAs(QByteArray tiff, const QString &target) {
    if (target == tiffTarget())
        return tiff;
    QImage image;
    {
        QBuffer stored(&tiff);
        stored.open(QIODevice::ReadOnly);
        QImageReader reader(&stored, "tiff");
        image = reader.read();
    }
    tiff = QByteArray(); // the decoded image stands for it now
    const QByteArray format = QImageWriter::imageFormatsForMimeType(target.toLatin1()).value(0);
    if (image.isNull() || format.isEmpty())
        return std::nullopt;
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format);
    if (!writer.write(image))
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
    ~Connection() { joinStoredReads(); }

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

    // After run() has ended: waits for the reads of stored content under way.
    void joinStoredReads() {
        for (auto &read : m_storedReads)
            read.second.join();
        m_storedReads.clear();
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
            answerStoredReads();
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
    struct WaitingRead {
        xcb_selection_request_event_t request{};
        std::shared_ptr<const Stored> stored;
        QString target;
        xcb_timestamp_t servedSince = XCB_CURRENT_TIME; // the take-over it was asked of
    };
    // A paste's answer read back from the store (answerStoredReads()); nothing to refuse it.
    struct StoredRead {
        quint64 id = 0;
        xcb_selection_request_event_t request{};
        xcb_timestamp_t servedSince = XCB_CURRENT_TIME;
        std::optional<QByteArray> bytes;
    };
    struct IncrSend {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray bytes;
        qsizetype offset = 0;
        Clock::time_point lastActivity;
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
                m_served.reset(); // someone copied: their content is the clipboard now
                m_servedStoredOf.store(XCB_NONE);
            } else if (clear->selection == m_manager)
                m_managing.store(false); // another manager took over
        } else if (type == XCB_PROPERTY_NOTIFY) {
            continueSend(*reinterpret_cast<const xcb_property_notify_event_t *>(event));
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
            readStored(request, found->stored, name);
            return;
        }
        answer(request, found->bytes);
    }

    // A paste of stored content is read back from the store, and an image converted, on a thread of
    // its own: that can take a while on a busy machine, and meanwhile this loop goes on answering
    // other pastes and sending the pieces of large ones. A few are read at a time, each holding
    // its content; the others wait their turn. The answer follows in answerStoredReads().
    void readStored(const xcb_selection_request_event_t &request, std::shared_ptr<const Stored> stored,
                    const QString &target) {
        m_storedReadsWaiting.push_back(WaitingRead{request, std::move(stored), target, m_served->time});
        startStoredReads();
    }

    void startStoredReads() {
        while (!m_storedReadsWaiting.empty() && m_storedReads.size() < concurrentStoredReads) {
            WaitingRead waiting = std::move(m_storedReadsWaiting.front());
            m_storedReadsWaiting.pop_front();
            if (!isStillServed(waiting.servedSince)) {
                refuse(waiting.request);
                continue;
            }
            const quint64 id = m_nextStoredRead++;
            m_storedReads.emplace(id, std::thread([this, id, waiting = std::move(waiting)] {
                                      // Content deleted from the history since, or no longer stored, is no
                                      // longer there to paste. An image is converted for each paste rather
                                      // than kept in the type asked for, which would keep it twice again.
                                      const Stored &stored = *waiting.stored;
                                      std::optional<QByteArray> read = stored.read();
                                      if (read && stored.kind == StoredContent::Kind::Image)
                                          read = storedImageAs(std::move(*read), waiting.target);
                                      else if (read && read->size() != stored.size)
                                          read.reset();
                                      {
                                          const std::lock_guard lock(m_mutex);
                                          m_storedReadsDone.push_back(StoredRead{
                                              id, waiting.request, waiting.servedSince, std::move(read)});
                                      }
                                      m_x.wake();
                                  }));
        }
    }

    void answerStoredReads() {
        std::deque<StoredRead> done;
        {
            const std::lock_guard lock(m_mutex);
            done.swap(m_storedReadsDone);
        }
        for (StoredRead &read : done) {
            if (const auto thread = m_storedReads.find(read.id); thread != m_storedReads.end()) {
                thread->second.join(); // it has handed its answer over
                m_storedReads.erase(thread);
            }
            // Content let go of meanwhile (replaced, or deleted from the history) is not given:
            // the requestor may have moved on, and a late piece by piece answer would meet it in
            // its next transfer.
            if (read.bytes && isStillServed(read.servedSince))
                answer(read.request, *read.bytes);
            else
                refuse(read.request);
        }
        startStoredReads();
    }

    // Whether the clipboard is still served with the content taken over at that time.
    bool isStillServed(xcb_timestamp_t since) const { return m_served && m_served->time == since; }

    // Gives the requestor the bytes: in its property at once, or piece by piece when large.
    void answer(const xcb_selection_request_event_t &request, const QByteArray &bytes) {
        const xcb_atom_t property = answerProperty(request);
        if (bytes.size() <= chunkBytes) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(bytes.size()), bytes.constData());
            notifyRequestor(request, property);
            return;
        }
        // Too large for one property: the receiver takes it piece by piece, deleting each.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
        const uint32_t size = uint32_t(std::min<qsizetype>(bytes.size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incr, 32, 1,
                            &size);
        m_sends.append(IncrSend{request.requestor, property, request.target, bytes, 0, Clock::now()});
        notifyRequestor(request, property);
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
            if (length == 0)
                m_sends.removeAt(i);
            return;
        }
    }

    void dropStaleSends() {
        const Clock::time_point now = Clock::now();
        m_sends.removeIf([&](const IncrSend &send) { return now - send.lastActivity > staleSend; });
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
    // The reads of stored content waiting and under way (this loop's), and those done (handed
    // over).
    static constexpr std::size_t concurrentStoredReads = 4;
    std::deque<WaitingRead> m_storedReadsWaiting;
    std::map<quint64, std::thread> m_storedReads;
    quint64 m_nextStoredRead = 1;
    std::deque<StoredRead> m_storedReadsDone;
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
    m_connection->joinStoredReads();
    m_connection->release();
}
