#pragma once

#include "platform/clipboard/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

// Keeps the X11 clipboard alive after the application that copied quits, as a desktop clipboard
// manager does (the freedesktop clipboard-manager convention):
// - It owns the CLIPBOARD_MANAGER selection and answers SAVE_TARGETS: the clipboard's owner that
//   hands its clipboard over on exit has the targets it names (else all it offers) saved here,
//   beside what was read from it before, which a hand-over never replaces. Where another manager
//   holds the role this one waits, and takes the role back once that one goes.
// - When the clipboard's owner goes away without handing over (its window destroyed or its
//   connection closed), the manager takes the clipboard with the content kept for that owner,
//   byte for byte, and serves it to every paste. A picture is offered as image/png and image/tiff
//   too, whatever types it was copied as: most programs paste those.
// An owner that empties the clipboard itself is not undone, content the keep policy calls private
// is never kept, and where another manager already owns CLIPBOARD_MANAGER nothing is taken over.
// A large text or image that the history has stored is not kept twice: once told (serveFromStore),
// the manager lets go of its bytes and reads them back from the store when a paste asks for them,
// an image converted from the stored TIFF to the type asked for (a PNG written for speed). Every
// answer that is not kept as bytes (read back, converted, or a picture's added type) is made once
// per type and shared by every paste of it (ClipboardAnswerCache); once a stored text or image is
// deleted from the history, the manager offers nothing of its copy any more.
//
// It also serves the application's own copies whose bytes are still being made (serveOwnCopy), so
// that no paste of them waits on the caller's event loop.
//
// Everything X11 runs on a thread and a connection of its own, so an application that is slow to
// hand over, or a paste of a large image, never holds the caller's event loop. Answers are made on
// threads of their own, so that, however long that takes on a busy machine, the manager goes on
// answering every other paste meanwhile. Careless requestors cost it little: a requestor whose
// window is gone gets nothing and starts no work, one that goes while it waits or is sent to is
// forgotten at once, one that asks again into the same property has only its latest request
// answered, and the pastes waiting, the large answers being sent (IncrementalSends) and the bytes
// of the answers held are bounded.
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

    // How much careless requestors may make the manager hold (Limits() are the bounds it keeps).
    struct Limits {
        // The bytes of the answers made for pastes, kept for later ones or being sent.
        qint64 answerBytes = 256 * 1024 * 1024;
        // Pastes waiting for their answer to be made; the newest beyond it is refused.
        std::size_t waiting = 256;
        // Large answers announced and not taken yet, and sends under way (IncrementalSends).
        qsizetype announced = 1024;
        qsizetype started = 64;
    };
    // How many pastes wait and are sent now, and the most at once since the start.
    struct PasteCounts {
        qsizetype waiting = 0;
        qsizetype announced = 0;
        qsizetype started = 0;
        qsizetype peakWaiting = 0;
        qsizetype peakAnnounced = 0;
        qsizetype peakStarted = 0;
        qint64 answerBytes = 0;
        qint64 peakAnswerBytes = 0;
    };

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
    // Any thread, as of the manager's last turn.
    PasteCounts pasteCounts() const;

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
    // Whether the clipboard is kept alive with content taken over from `owner`. Any thread.
    bool servesContentOf(quint32 owner) const;
    // Whether the clipboard is kept alive with content read back from the store, taken over from
    // `owner`. Any thread.
    bool servesStoredContentOf(quint32 owner) const;
    // The bytes of content kept in memory, for owners and for the clipboard served (shared bytes
    // counted once), as of the manager's last turn; not what was read back from the history for
    // pastes. Any thread.
    qint64 keptBytes() const;
    // Takes the clipboard with the application's own copy: `content` at once, `pending` once each
    // is made, a paste that asks for one before waiting for it here, never on the caller's thread.
    // Any thread.
    void serveOwnCopy(Content content, QList<Pasteboard::PendingData> pending);
    // Lets go of both selections and stops: the toolkit's own clipboard, which asks the manager to
    // save its content when the application quits, must not wait for a manager that is going.
    // Conversions under way are given up rather than waited for. The application's own copy is
    // first handed over to another clipboard manager of the display, if one runs, as toolkits do
    // when their application quits (for up to handOverTimeout).
    void stop();
    static constexpr std::chrono::milliseconds handOverTimeout{5000};

Q_SIGNALS:
    // The clipboard was taken over with this content.
    void tookOver();

private:
    class Connection;

    std::unique_ptr<Connection> m_connection;
    std::thread m_thread;
};
