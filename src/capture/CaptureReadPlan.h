#pragma once

#include "platform/clipboard/ClipboardSnapshot.h"

// What capture transfers of a copy: nothing beyond the types when the copy is our own or marked
// as not to be kept; otherwise the password-manager hint, one text type, the URI list and one
// image type, each at most once. Runs on the clipboard reader's thread.
class CaptureReadPlan : public ClipboardReadPlan {
public:
    // Text types in order of preference; the first offered one is transferred.
    static const QStringList &textTypes();
    // The image type to transfer of the offered ones: TIFF, else PNG, else the first image type.
    static QString imageType(const QStringList &types);
    // Decodes the bytes of one of textTypes().
    static QString decodeText(const QString &type, const QByteArray &bytes);

    void read(ClipboardTargetSource &source, ClipboardSnapshot &snapshot) const override;
};
