#pragma once

#include "platform/store/ModelContext.h"
#include "sync/CloudSyncService.h"

// Attaches the service to the context as the application attaches its one, so that every save
// of the context reaches it as a change notice; returns it, for a QSignalSpy on its notices.
inline CloudSyncService *attachedTo(CloudSyncService &service, ModelContext &context) {
    service.start(&context);
    return &service;
}
