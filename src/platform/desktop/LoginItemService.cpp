/*
 * Spells a login item status as its enumerator's name, and defines the interface's destructor.
 */
#include "platform/desktop/LoginItemService.h"

LoginItemService::~LoginItemService() = default;

QString loginItemStatusName(LoginItemStatus status) {
    switch (status) {
    case LoginItemStatus::notRegistered:
        return QStringLiteral("notRegistered");
    case LoginItemStatus::enabled:
        return QStringLiteral("enabled");
    case LoginItemStatus::requiresApproval:
        return QStringLiteral("requiresApproval");
    case LoginItemStatus::notFound:
        return QStringLiteral("notFound");
    }
    // Only a value outside the enumeration gets here and yields a null string.
    return QString();
}
