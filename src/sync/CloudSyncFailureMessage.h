#pragma once

#include "sync/CloudSyncFailure.h"

#include <QString>

// The status text of a pass that failed this way: advice for the record database's network,
// service, sign-in (unless the store said what is missing) and quota errors, else the failure's
// own description.
QString syncFailureMessage(const CloudSyncFailure &failure);
