#pragma once

#include "platform/clipboard/ClipboardSnapshot.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Reads the X11 CLIPBOARD selection on a thread of its own, through a connection and a hidden
// window of its own, so that an owner that answers slowly or never costs that thread its time-out
// and never the caller's event loop. Every change of owner is read once, in the order they came:
// the offered targets first, then whatever the read function transfers, and the result is handed
// to this object's thread by changeRead().
//
// A copy may be replaced within milliseconds (a script copying in a loop, a tool that copies and
// quits), sooner than the read of the copy before it ends. So the moment a new owner is announced
// it is asked for its targets, and for those the caller names to be asked with them, all at once:
// an owner answers the requests it has received even once it is replaced, and those answers are
// taken when that change's turn comes. What is asked only later reaches an owner that still holds
// the clipboard or nobody: a change whose read needs more from an owner already replaced is lost.
// A copy that could not be read is logged with the reason.
//
// Each request is written to a window of its own, and an answer given up on that comes in parts
// is drained rather than left standing; an owner is asked for more only once what it owes to
// requests given up on has come and been drained. So an owner that serves one request at a time
// and answers every type with its content (xclip) is read whole, and serves others afterwards.
class X11ClipboardReader : public QObject {
    Q_OBJECT

public:
    struct Change {
        // The window of the new owner; 0 when nobody owns the clipboard any more.
        quint32 owner = 0;
        // The content found when the reader started, not a change.
        bool initial = false;
        // Its changeCount is left 0: numbering changes is the caller's business. Unanswered when
        // the owner did not answer in time or a newer change abandoned the read.
        ClipboardSnapshot snapshot;
    };

    // Reads one change through the source; runs on the reader's thread.
    using ReadFunction = std::function<ClipboardSnapshot(ClipboardTargetSource &source)>;
    // The targets to ask a new owner for together with its targets, before they are known; runs on
    // the reader's thread. An answer the read function does not take is dropped unseen.
    using AskedWithTargetsFunction = std::function<QStringList()>;

    static constexpr std::chrono::milliseconds defaultTransferTimeout{1000};
    // An owner that makes an image on request (a large picture, encoded when it is asked for) may
    // need seconds before its first answer. The reader waits that long for it only while the owner
    // still holds the clipboard and its connection is alive: an owner that quits, or a newer copy,
    // ends the wait at once, so only an owner that is alive and stuck costs the reader's thread
    // (never the caller's) this time.
    static constexpr std::chrono::milliseconds defaultImageAnswerTimeout{30000};
    // A replaced owner still answers the requests it received before, in moments; one that never
    // answers must not hold the copies after it up for long. So once a newer copy has come, the
    // replaced owner's answer is awaited at most this long more (or the transfer time-out, if shorter).
    static constexpr std::chrono::milliseconds replacedOwnerAnswerTimeout{1000};

    // Connects to the display named by DISPLAY and starts reading. `transferTimeout` bounds each
    // answer of the owner: a whole small transfer, or one chunk of an incremental one; the first
    // answer to a request for an image type waits up to `imageAnswerTimeout` instead, while the
    // owner holds the clipboard.
    explicit X11ClipboardReader(ReadFunction read,
                                std::chrono::milliseconds transferTimeout = defaultTransferTimeout,
                                QObject *parent = nullptr,
                                std::chrono::milliseconds imageAnswerTimeout = defaultImageAnswerTimeout,
                                AskedWithTargetsFunction askedWithTargets = {});
    // Returns promptly even while an owner keeps the reader waiting.
    ~X11ClipboardReader() override;

    // False when there is no display or it lacks the XFixes extension: nothing will be read.
    bool isRunning() const { return m_thread.joinable(); }

    // Reads the current owner again, handed over as the content found at start: for a caller whose
    // read function now transfers more than it did when the reader started.
    void readCurrentAgain();

Q_SIGNALS:
    void changeRead(const X11ClipboardReader::Change &change);

private:
    class Connection;

    std::unique_ptr<Connection> m_connection;
    std::thread m_thread;
};
