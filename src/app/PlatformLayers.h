#pragma once

#include "platform/system/ApplicationIdentity.h"

#include <QString>

#include <memory>

class Pasteboard;

// The platform layers of the running application: which implementation of each this session
// gets, made once at launch and installed as the instances AppServices hands to the services
// (Workspace::shared(), NotificationCenter::current(), Pasteboard::general(),
// DesktopEntryIndex::shared()).
class PlatformLayers {
public:
    // The identity this build gives itself.
    static ApplicationIdentity buildIdentity();
    // The clipboard layer for a Qt platform plugin ("xcb", "offscreen", ...).
    static std::unique_ptr<Pasteboard> makePasteboard(const QString &platformName);
    // Installs the identity, then makes and installs every layer. Once, after the QApplication
    // exists and before any service is made: a service keeps the layers it was made with.
    static void install(const ApplicationIdentity &identity);
};
