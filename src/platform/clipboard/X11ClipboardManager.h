#pragma once

#include "platform/clipboard/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

// Keeps the X11 clipboard alive after the application that copied quits, as a desktop clipboard
// manager does (the freedesktop clipboard-manager convention):
// - It owns the CLIPBOARD_MANAGER selection and answers SAVE_TARGETS: an application that hands its
//   clipboard over on exit has the targets it names (else all it offers) saved here.
// - When the clipboard's owner goes away without handing over (its window destroyed or its
//   connection closed), the manager takes the clipboard with the content last read from that
//   owner, byte for byte, and serves it to every paste.
// An owner that empties the clipboard itself is not undone, content the keep policy calls private
// is never kept, and where another manager already owns CLIPBOARD_MANAGER this one does nothing.
// A large text or image that the history has stored is not kept twice: once told (serveFromStore),
// the manager lets go of its bytes and reads them back from the store when a paste asks for them,
// an image converted from the stored TIFF to the type asked for (a PNG written for speed). What is
// read back is read once per type and shared by every paste of it until the clipboard is no longer
// served with it; once that text or image is deleted from the history, the manager offers nothing
// of its copy any more.
//
// Everything X11 runs on a thread and a connection of its own, so an application that is slow to
// hand over, or a paste of a large image, never holds the caller's event loop. A paste of stored
// content is read back (and an image converted) on a thread of its own, so that, however long that
// takes on a busy machine, the manager goes on answering every other paste meanwhile. Careless
// requestors cost it little: a requestor whose window is gone gets nothing and starts no work, one
// that goes while it waits or is sent to is forgotten at once, one that asks again into the same
// property has only its latest request answered, and the pastes waiting and the large answers
// being sent are bounded in number (a send never holds bytes of its own).
class X11ClipboardManager : public QObject {
    Q_OBJECT

public:
    // Target names and their bytes, in the order they are offered.
    using Content = QList<std::pair<QString, QByteArray>>;
    // False for content that must not outlive the application that offered it. Called on the
    // manager's thread: it must touch nothing but its argument.
    using KeepPolicy = std::function<bool(const Content &content)>;
    // A stored text or image, read back on a thread of its own when a paste first asks for it.
    using StoredContent = Pasteboard::StoredContent;

    static constexpr std::chrono::milliseconds defaultTransferTimeout{1000};
    // What one hand-over may keep in memory; targets beyond it are left out.
    static constexpr qsizetype handOverByteLimit = 256 * 1024 * 1024;

    // Connects to the display named by DISPLAY (or the name given) and starts managing.
    explicit X11ClipboardManager(KeepPolicy mayKeep,
                                 std::chrono::milliseconds transferTimeout = defaultTransferTimeout,
                                 const QByteArray &displayName = QByteArray(), QObject *parent = nullptr);
    ~X11ClipboardManager() override;

    // False without a display with XFixes.
    bool isRunning() const { return m_thread.joinable(); }
    // True while this process is the display's clipboard manager.
    bool managesClipboard() const;
    // The window that owns the clipboard after a take-over.
    quint32 window() const;
    // The text targets a taken-over text is served under (the one read and its UTF-8 aliases).
    static bool isTextTarget(const QString &target);
    // The image targets a stored image is served under: image/tiff and each type Qt can write.
    static bool isStoredImageTarget(const QString &target);

    // The content just read from the clipboard's owner `owner`, to take over with should that owner
    // go without handing over; empty content keeps nothing. Any thread.
    void remember(quint32 owner, Content content);
    // Whether content of this owner (remembered or handed over) would be kept should it go. Any
    // thread.
    bool keepsContentOf(quint32 owner) const;
    // Content remembered from `owner` is stored. A text: every target kept for that owner with
    // exactly its bytes is let go of and, should the owner go, served through its reader. An
    // image: once a target kept for that owner holds exactly its bytes, every image target whose
    // type the stored image can be written as is let go of, and served converted from the stored
    // TIFF when a paste first asks for that type (image/tiff as stored, offered too). A paste is
    // refused when the reader answers nothing. Any thread; the bytes are compared on the manager's
    // thread.
    void serveFromStore(quint32 owner, StoredContent stored);
    // The text or image stored for the content of `owner` (serveFromStore) has been deleted: none
    // of that content is offered any more, for good. A clipboard taken over with it is let go of,
    // and empties; an owner still there has nothing of that content kept when it goes, handed over
    // or not. Any thread.
    void storedContentDeleted(quint32 owner);
    // Whether the clipboard is kept alive with content read back from the store, taken over from
    // `owner`. Any thread.
    bool servesStoredContentOf(quint32 owner) const;
    // The bytes of content kept in memory, for owners and for the clipboard served (shared bytes
    // counted once), as of the manager's last turn; not what was read back from the history for
    // pastes. Any thread.
    qint64 keptBytes() const;
    // Lets go of both selections and stops: the toolkit's own clipboard, which asks the manager to
    // save its content when the application quits, must not wait for a manager that is going.
    // Conversions under way are given up rather than waited for.
    void stop();

Q_SIGNALS:
    // The clipboard was taken over with this content.
    void tookOver();

private:
    class Connection;

    std::unique_ptr<Connection> m_connection;
    std::thread m_thread;
};
