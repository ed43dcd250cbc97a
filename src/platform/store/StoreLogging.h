#pragma once

#include <QLoggingCategory>

// Messages of the store layer itself (opening, loading, autosave).
Q_DECLARE_LOGGING_CATEGORY(lcStore)
