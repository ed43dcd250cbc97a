#pragma once

#include <QLoggingCategory>

// What the clipboard's reader and manager tell of their work (kestrova.clipboard).
Q_DECLARE_LOGGING_CATEGORY(lcClipboard)
