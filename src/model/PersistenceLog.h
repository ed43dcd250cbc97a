#pragma once

#include "platform/sqlite/StoreError.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPersistence)

// The one path for reporting a failed save or fetch of the history store: one error-level line
// naming the store layer, the operation, the call site and the error. It never throws, shows
// nothing to the user and never changes the store.
class PersistenceLog {
public:
    // operation: "save" or "fetch". file, function and line are the call site's own; use
    // KESTROVA_LOG_PERSISTENCE_FAILURE to fill them in.
    static void logFailure(const StoreError &error, const char *operation, const char *file,
                           const char *function, int line);

    // The file identifier of a source path: the module name, a slash and the file's name.
    static QString fileIdentifier(const char *file);
};

#define KESTROVA_LOG_PERSISTENCE_FAILURE(error, operation)                                                   \
    PersistenceLog::logFailure((error), (operation), __FILE__, __func__, __LINE__)
