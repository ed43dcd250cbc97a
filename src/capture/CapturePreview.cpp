#include "capture/CapturePreview.h"

CapturePreview CapturePreview::trimmedOf(const QString &text) {
    CapturePreview preview(text);
    preview.m_trimmed = true;
    return preview;
}

QStringView CapturePreview::view() const {
    return m_trimmed ? QStringView(m_text).trimmed() : QStringView(m_text);
}

QString CapturePreview::toString() const {
    // trimmed() hands back the same (shared) text when there is nothing to trim.
    return m_trimmed ? m_text.trimmed() : m_text;
}
