#pragma once

#include "capture/CapturedClipboardItem.h"

#include <QStringList>

#include <optional>

class Pasteboard;

// Reads a copy from the clipboard: a file, else an image, else text (classified as colour, link,
// code or text). Never touches the history store.
class ClipboardContentReader {
public:
    explicit ClipboardContentReader(Pasteboard &pasteboard);

    // Lower-cased extensions of files that are read as images.
    static const QStringList &imageFileExtensions();

    std::optional<CapturedClipboardItem> captureFileURL(const QString &appName) const;
    std::optional<CapturedClipboardItem> captureImage(const QString &appName) const;
    std::optional<CapturedClipboardItem> captureText(const QString &appName) const;

    // The first address of a text/uri-list, comments and blank lines skipped.
    static std::optional<QString> firstURI(const QByteArray &uriList);

private:
    Pasteboard &m_pasteboard;
};
