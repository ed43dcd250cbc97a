#pragma once

#include "platform/update/UpdateFileHandoff.h"

// Opens files through the desktop's handler for their type; shows them through the file
// manager's D-Bus interface, or by opening their folder where no file manager offers it.
class DesktopUpdateFileHandoff : public UpdateFileHandoff {
public:
    bool open(const QString &path) override;
    bool reveal(const QString &path) override;
};
