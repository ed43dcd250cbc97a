#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One change of the clipboard as it was read: the offered types and the bytes of the types that
// were transferred. Built once, on whichever thread read it, and never changed afterwards, so it
// can be shared between threads without locking.
struct ClipboardSnapshot {
    // The pasteboard change count this content belongs to.
    qint64 changeCount = 0;
    // False when the owner did not answer in time: nothing is known about this change.
    bool answered = true;
    // The offered types as the owner names them; the selection protocol's own targets left out.
    QStringList types;
    // The transferred types, under their offered names. A type offered but not transferred is
    // absent here.
    QHash<QString, QByteArray> data;
    // The plain text, decoded from whichever text type was transferred; absent for a large text
    // kept as UTF-8 (textUtf8).
    std::optional<QString> text;
    // A large text's UTF-8 bytes that decode exactly, shared with its type's entry in data and left
    // undecoded: in UTF-16 it would take twice its bytes again. Never set together with text.
    std::optional<QByteArray> textUtf8;

    bool hasText() const { return text || textUtf8; }
    // The plain text in either form, decoded when it is kept as UTF-8.
    std::optional<QString> decodedText() const {
        if (textUtf8)
            return QString::fromUtf8(*textUtf8);
        return text;
    }
    bool hasType(const QString &type) const { return types.contains(type); }
    std::optional<QByteArray> bytes(const QString &type) const {
        const auto found = data.constFind(type);
        if (found == data.constEnd())
            return std::nullopt;
        return *found;
    }
};

using ClipboardSnapshotPtr = std::shared_ptr<const ClipboardSnapshot>;

// The clipboard's owner as a read plan sees it: every call is one transfer from the owner.
class ClipboardTargetSource {
public:
    virtual ~ClipboardTargetSource() = default;
    // The offered targets (TARGETS); nothing when the owner did not answer.
    virtual std::optional<QStringList> targets() = 0;
    // One transfer of one target; nothing when the owner refused it or did not answer.
    virtual std::optional<QByteArray> transfer(const QString &target) = 0;
};

// Decides which offered types are worth transferring for one change, and fills the snapshot.
// Runs on the thread that reads the clipboard, so it must touch nothing but its arguments.
class ClipboardReadPlan {
public:
    virtual ~ClipboardReadPlan() = default;
    // `snapshot.types` is already filled from the source's targets when this is called.
    virtual void read(ClipboardTargetSource &source, ClipboardSnapshot &snapshot) const = 0;
    // Targets worth asking a new owner for together with its targets, before it is known whether
    // it offers them: an owner replaced a moment after its copy has then received every request
    // the read needs. Only what read() transfers of them is kept. By default none.
    virtual QStringList askedWithTargets() const { return {}; }
    // Whether content offering these types must not outlive the application that offered it (a
    // secret, content marked not to be kept); may transfer a marker's value from the source. Runs
    // on whichever thread asks. By default nothing is private.
    virtual bool isPrivate(ClipboardTargetSource &source, const QStringList &types) const {
        (void)source;
        (void)types;
        return false;
    }
};
