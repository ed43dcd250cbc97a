#pragma once

#include "platform/clipboard/ClipboardSnapshot.h"

// What capture transfers of a copy: nothing beyond the types when the copy is our own or marked
// as not to be kept; otherwise the password-manager hint, one text type, the URI list and one
// image type in the order the content reader takes them (another only when the first is not even
// a readable image), each at most once.
// Runs on the clipboard reader's thread.
class CaptureReadPlan : public ClipboardReadPlan {
public:
    // Text types in order of preference; the first offered one is transferred.
    static const QStringList &textTypes();
    // Decodes the bytes of one of textTypes().
    static QString decodeText(const QString &type, const QByteArray &bytes);
    // From this many bytes on, a UTF-8 text that decodes exactly is kept as it came
    // (ClipboardSnapshot::textUtf8) and carried so to the store.
    static constexpr qsizetype undecodedTextBytes = 1 << 20;
    static bool keepsTextUndecoded(const QString &type, const QByteArray &bytes);

    void read(ClipboardTargetSource &source, ClipboardSnapshot &snapshot) const override;
    // The text type nearly every X11 application offers.
    QStringList askedWithTargets() const override;
    // Our own writes, content marked concealed, transient or generated, and a password manager's
    // secret.
    bool isPrivate(ClipboardTargetSource &source, const QStringList &types) const override;
};
