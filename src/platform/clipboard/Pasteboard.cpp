#include "platform/clipboard/Pasteboard.h"

#include "platform/clipboard/QtPasteboard.h"

Pasteboard::Pasteboard(QObject *parent)
    : QObject(parent) {}

Pasteboard::~Pasteboard() = default;

Pasteboard &Pasteboard::general() {
    static QtPasteboard *pasteboard = new QtPasteboard(); // lives as long as the process
    return *pasteboard;
}

bool Pasteboard::isProtocolTarget(const QString &type) {
    return type == QLatin1String("TARGETS") || type == QLatin1String("MULTIPLE") ||
           type == QLatin1String("TIMESTAMP") || type == QLatin1String("SAVE_TARGETS") ||
           type == QLatin1String("BITMAP");
}
