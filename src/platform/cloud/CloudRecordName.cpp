/*
 * Tests a name against an ASCII allow-list, one UTF-16 unit at a time.
 */
#include "platform/cloud/CloudRecordName.h"

namespace platform {

bool isSafeCloudRecordName(QStringView name) {
    // The empty test comes first: front() needs at least one character.
    if (name.isEmpty() || name.size() > 200 || name.front() == u'.')
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace platform
