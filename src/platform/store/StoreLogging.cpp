#include "platform/store/StoreLogging.h"

#include "platform/system/ApplicationIdentity.h"

// Named on first use, after the application installed its identity.
const QLoggingCategory &lcStore() {
    static const QByteArray name = ApplicationIdentity::current().loggingCategoryName("Store");
    static const QLoggingCategory category(name.constData());
    return category;
}
