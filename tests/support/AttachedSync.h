#pragma once

#include "platform/store/ModelContext.h"
#include "sync/CloudKitSyncService.h"

// Attaches the service to the context as the application attaches its one, so that every save
// of the context reaches it as a change notice; returns it, for a QSignalSpy on its notices.
inline CloudKitSyncService *attachedTo(CloudKitSyncService &service, ModelContext &context) {
    service.start(&context);
    return &service;
}
