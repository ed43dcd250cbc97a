#pragma once

#include <QString>

// Which application the copies of the current clipboard change belong to.
struct ClipboardSourceAttribution {
    qint64 changeCount = 0; // the change for which sourceAppName was decided
    QString activeAppName;  // the application most recently activated
    QString sourceAppName;  // the application copies of the current change are attributed to
};
