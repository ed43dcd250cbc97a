/*
 * Keeps the identity of the process in one function-local static, made on first use. install()
 * assigns over it, so references handed out by current() stay valid and show the new values.
 */
#include "platform/system/ApplicationIdentity.h"

namespace {

ApplicationIdentity &installedIdentity() {
    static ApplicationIdentity identity;
    return identity;
}

} // namespace

QByteArray ApplicationIdentity::loggingCategoryName(const char *component) const {
    const QByteArray suffix(component);
    if (identifier.isEmpty())
        return suffix;
    return identifier.toUtf8() + '.' + suffix;
}

const ApplicationIdentity &ApplicationIdentity::current() {
    return installedIdentity();
}

void ApplicationIdentity::install(const ApplicationIdentity &identity) {
    installedIdentity() = identity;
}
