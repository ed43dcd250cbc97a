#pragma once

#include "platform/desktop/HotkeyKeyEvent.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The fixed choices for the two global shortcuts. A desktop-wide shortcut takes Super (Ctrl stays
// the applications' own, so Ctrl+Shift+V remains the terminals' paste).
enum class HotkeyPreset {
    disabled,
    superShiftV,
    superShiftSpace,
    altSpace,
    superAltV,
    superAltP,
    superShiftP,
};

namespace HotkeyPresets {

// Every preset, in the order the settings list them.
QList<HotkeyPreset> allCases();

// The stored text of a preset: the name settings files have always held for it ("commandShiftV"
// is Super+Shift+V), kept so that existing files still read.
QString rawValue(HotkeyPreset preset);
// Exact, case-sensitive: any other text (empty included) names no preset.
std::optional<HotkeyPreset> fromRawValue(const QString &text);

// How the preset is written for the user: "Super+Shift+V", "Alt+Space", "Disabled".
QString title(HotkeyPreset preset);

// The modifiers (HotkeyModifier bits) that must be held, exactly; 0 for disabled.
uint32_t modifiers(HotkeyPreset preset);
// The key as an unshifted X11 keysym; 0 for disabled.
uint32_t keysym(HotkeyPreset preset);

} // namespace HotkeyPresets
