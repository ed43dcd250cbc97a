/*
 * Takes a copy of the persistent standard settings when made and compares against it when
 * destroyed, in two passes: keys added since are removed, then changed values are written back.
 */
#include "support/StandardDefaultsGuard.h"

#include "platform/settings/UserDefaults.h"

StandardDefaultsGuard::StandardDefaultsGuard() {
    UserDefaults &defaults = UserDefaults::standard();
    for (const QString &key : defaults.persistentKeys())
        m_saved.insert(key, defaults.persistentObject(key));
}

StandardDefaultsGuard::~StandardDefaultsGuard() {
    UserDefaults &defaults = UserDefaults::standard();
    for (const QString &key : defaults.persistentKeys()) {
        if (!m_saved.contains(key))
            defaults.remove(key);
    }
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // Values that still match are left alone, which avoids needless writes.
        if (defaults.persistentObject(it.key()) != it.value())
            defaults.setValue(it.key(), it.value());
    }
}
