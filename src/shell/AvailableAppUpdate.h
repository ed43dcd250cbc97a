#pragma once

#include <QString>

// The update the last check found: its display version and its build.
struct AvailableAppUpdate {
    QString version;
    QString build;

    friend bool operator==(const AvailableAppUpdate &, const AvailableAppUpdate &) = default;
};
