#pragma once

#include <QStringView>

namespace platform {

// Whether a record, zone or user record name may become one component of a file or URL path:
// 1 to 200 characters of ASCII letters, digits, '-', '_' and '.', not starting with '.'. Nothing
// else reaches a path, so no name can climb out of its folder or hide as a dot file.
bool isSafeCloudRecordName(QStringView name);

} // namespace platform
