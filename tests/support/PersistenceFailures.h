#pragma once

#include "support/LogCapture.h"

#include <QStringList>

// The failed saves and fetches that PersistenceLog wrote while the capture ran, each as
// "<operation> <file> <function>" (for example "save DashboardItemActions.cpp setPinned"); a line of
// any other form in the "Persistence" category comes back whole, so a test sees it.
QStringList persistenceFailures(const LogCapture &capture);
