/*
 * Reduces the states of the shortcuts to one kind and words it for the user. The kind is decided
 * in of(); text() and glyph() only look it up. A summary is a snapshot, so a change of state needs
 * a new call of of().
 */
#include "settings/ShortcutAccessSummary.h"

#include <algorithm>

ShortcutAccessSummary ShortcutAccessSummary::of(bool interceptionAvailable,
                                                const QList<GlobalHotkeyManager::ShortcutState> &states) {
    using State = GlobalHotkeyManager::ShortcutState;
    // Without interception the states do not count, so callers may pass an empty list.
    if (!interceptionAvailable)
        return ShortcutAccessSummary(Kind::insideKestrovaOnly);
    const auto taken = std::count(states.cbegin(), states.cend(), State::taken);
    const auto working = std::count(states.cbegin(), states.cend(), State::active);
    // Shortcuts that are neither taken nor active do not count as a problem: an empty list also
    // gives everywhere.
    if (taken == 0)
        return ShortcutAccessSummary(Kind::everywhere);
    // One taken and one active give partlyTaken; one taken and one in any other state give
    // allTaken, since nothing works.
    return ShortcutAccessSummary(working > 0 ? Kind::partlyTaken : Kind::allTaken);
}

QString ShortcutAccessSummary::text() const {
    switch (m_kind) {
    case Kind::everywhere:
        return QStringLiteral("Shortcuts are available across your computer.");
    case Kind::partlyTaken:
        return QStringLiteral("Some shortcuts are used by another application. The others are available "
                              "across your computer.");
    case Kind::allTaken:
        return QStringLiteral("No shortcut is available across your computer: each one set is used by "
                              "another application. Choose other shortcuts above.");
    case Kind::insideKestrovaOnly:
        return QStringLiteral("Shortcuts currently work only inside Kestrova, because its key grabber could "
                              "not reach the X server. Once Kestrova runs in an X11 session it can connect "
                              "to, choose Retry to use them in every application.");
    }
    return QString();
}

QString ShortcutAccessSummary::glyph() const {
    switch (m_kind) {
    case Kind::everywhere:
        return QStringLiteral("checkmark.circle");
    case Kind::partlyTaken:
    case Kind::allTaken:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::insideKestrovaOnly:
        break;
    }
    return QString();
}
