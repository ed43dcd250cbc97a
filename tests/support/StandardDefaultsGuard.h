#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Puts the standard settings back as they were when the guard was made, so a test that writes
// UserDefaults::standard() leaves nothing behind for the next test of the same program.
class StandardDefaultsGuard {
public:
    StandardDefaultsGuard();
    ~StandardDefaultsGuard();
    StandardDefaultsGuard(const StandardDefaultsGuard &) = delete;
    StandardDefaultsGuard &operator=(const StandardDefaultsGuard &) = delete;

private:
    QHash<QString, QVariant> m_saved;
};
