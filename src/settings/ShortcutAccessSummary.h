#pragma once

#include "shell/GlobalHotkeyManager.h"

#include <QList>
#include <QString>

// What the Shortcut Access section says about where the shortcuts work. It agrees with the rows
// above it: a shortcut another application holds is not called available.
class ShortcutAccessSummary {
public:
    enum class Kind {
        everywhere,         // every shortcut that is set works in every application
        partlyTaken,        // some work everywhere, others are held by another application
        allTaken,           // every shortcut that is set is held by another application
        insideKestrovaOnly, // keys cannot be taken from the desktop: only Kestrova's windows see them
    };

    // From whether keys can be taken from the desktop and the states of the shortcuts.
    static ShortcutAccessSummary of(bool interceptionAvailable,
                                    const QList<GlobalHotkeyManager::ShortcutState> &states);

    Kind kind() const { return m_kind; }
    QString text() const;
    // The glyph before the text; empty for the block shown when keys cannot be taken.
    QString glyph() const;
    bool isWarning() const { return m_kind == Kind::partlyTaken || m_kind == Kind::allTaken; }

private:
    explicit ShortcutAccessSummary(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
};
