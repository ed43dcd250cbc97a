/*
 * Turns a store error and its call site into one critical line of the persistence category.
 */
#include "model/PersistenceLog.h"

#include "platform/system/BuildConfig.h"

#include <QFileInfo>

Q_LOGGING_CATEGORY(lcPersistence, KESTROVA_APP_ID ".Persistence")

namespace {
// The name of the store layer, as the message's first word.
constexpr const char *storeLayerName = "KestrovaStore";
} // namespace

QString PersistenceLog::fileIdentifier(const char *file) {
    // A path such as /build/model/Item.cpp keeps only Item.cpp, so the build machine's folders
    // stay out of the log.
    return QLatin1String(BuildConfig::appName) + QLatin1Char('/') +
           QFileInfo(QString::fromUtf8(file)).fileName();
}

void PersistenceLog::logFailure(const StoreError &error, const char *operation, const char *file,
                                const char *function, int line) {
    // Checked first, so a disabled category costs no string building.
    if (!lcPersistence().isCriticalEnabled())
        return;
    const QString location =
        QStringLiteral("%1:%2 %3").arg(fileIdentifier(file)).arg(line).arg(QString::fromUtf8(function));
    qCCritical(lcPersistence).noquote().nospace()
        << storeLayerName << ' ' << operation << " failed at " << location << ": " << error.description();
}
