#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <utility>

// The notification text of a copy on its way through capture. A text copy's preview is the text
// trimmed of white space: it keeps the untrimmed text (shared with the copy, not copied) and
// trims it where it is read, so that a copy of tens of megabytes with a space at either end is
// not held twice while it is checked and saved. Reads as the trimmed text everywhere.
class CapturePreview {
public:
    CapturePreview() = default;
    // A preview that is exactly this text.
    CapturePreview(QString text) // NOLINT(google-explicit-constructor): a preview is a text
        : m_text(std::move(text)) {}
    CapturePreview(const char *text) // NOLINT(google-explicit-constructor): as QString takes one
        : m_text(QString::fromUtf8(text)) {}

    // The preview of a copied text: the text trimmed of white space.
    static CapturePreview trimmedOf(const QString &text);

    QStringView view() const;
    QString toString() const;
    operator QString() const { return toString(); } // NOLINT(google-explicit-constructor)
    std::string toStdString() const { return toString().toStdString(); }
    bool isEmpty() const { return view().isEmpty(); }

    friend bool operator==(const CapturePreview &a, const CapturePreview &b) { return a.view() == b.view(); }
    friend bool operator!=(const CapturePreview &a, const CapturePreview &b) { return !(a == b); }
    friend bool operator==(const CapturePreview &a, const QString &b) { return a.view() == QStringView(b); }
    friend bool operator!=(const CapturePreview &a, const QString &b) { return !(a == b); }
    friend bool operator==(const QString &a, const CapturePreview &b) { return b == a; }
    friend bool operator!=(const QString &a, const CapturePreview &b) { return !(b == a); }

private:
    QString m_text;
    bool m_trimmed = false; // m_text is shown without its surrounding white space
};
