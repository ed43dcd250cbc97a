#include "platform/store/StoreLogging.h"

#include "app/BuildConfig.h"

Q_LOGGING_CATEGORY(lcStore, KESTROVA_APP_ID ".Store")
