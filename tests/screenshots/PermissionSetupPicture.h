#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "shell/PermissionSetupProgress.h"
#include "ui/ColorScheme.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// One picture of the permission setup screen: its page, what the desktop grants, the window size.
struct PermissionSetupShot {
    QString name;
    PermissionSetupProgress::Step step;
    bool accessibilityGranted;
    NotificationServerSupport server;
    QSize size;
};

// Both pages in a large window, and the first in a short one.
QList<PermissionSetupShot> permissionSetupShots();

QImage renderPermissionSetup(const PermissionSetupShot &shot, ColorScheme scheme);
