/*
 * Both calls count themselves first, so a failed registration is counted too; unregistering has no
 * failure path and leaves its error argument untouched.
 */
#include "support/FakeLoginItemService.h"

bool FakeLoginItemService::registerItem(QString *errorDescription) {
    ++registerCalls;
    if (!registerError.isEmpty()) {
        if (errorDescription)
            *errorDescription = registerError;
        return false;
    }
    m_status = statusAfterRegister;
    return true;
}

bool FakeLoginItemService::unregisterItem(QString *) {
    ++unregisterCalls;
    m_status = LoginItemStatus::notRegistered;
    return true;
}
