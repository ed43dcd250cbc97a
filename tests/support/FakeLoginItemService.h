#pragma once

#include "platform/desktop/LoginItemService.h"

#include <QStringList>

// A login item whose status a test sets, and whose registration succeeds, fails with a given
// description, or ends in a given status.
class FakeLoginItemService : public LoginItemService {
public:
    LoginItemStatus status() const override { return m_status; }
    bool registerItem(QString *errorDescription = nullptr) override;
    bool unregisterItem(QString *errorDescription = nullptr) override;

    // When set, registering fails with this description and changes nothing.
    QString registerError;
    // The status a successful registration leaves.
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;

    int registerCalls = 0;
    int unregisterCalls = 0;

    void setStatus(LoginItemStatus status) { m_status = status; }

private:
    LoginItemStatus m_status = LoginItemStatus::notRegistered;
};
