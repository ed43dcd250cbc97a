/*
 * Keeps the hotkey presets in one constant table and answers every question about a preset from
 * its row. Lookups by preset go through row(), lookups by stored text scan the same table, and
 * allCases() walks it from top to bottom. Nothing here changes after compilation, so the functions
 * can be called in any order.
 */
#include "shell/HotkeyPreset.h"

namespace {

// Letters are the lower-case keysyms even in presets that hold Shift: 0x76 is "v", while "V" would
// be 0x56.
constexpr uint32_t keysymSpace = 0x20;
constexpr uint32_t keysymP = 0x70;
constexpr uint32_t keysymV = 0x76;

struct PresetRow {
    HotkeyPreset preset;
    const char *rawValue;
    const char *title;
    uint32_t modifiers;
    uint32_t keysym;
};

// The raw values are the names settings files already hold; they outlive the case names.
constexpr PresetRow rows[] = {
    {HotkeyPreset::disabled, "disabled", "Disabled", 0, 0},
    {HotkeyPreset::superShiftV, "commandShiftV", "Super+Shift+V", SuperModifier | ShiftModifier, keysymV},
    {HotkeyPreset::superShiftSpace, "commandShiftSpace", "Super+Shift+Space", SuperModifier | ShiftModifier,
     keysymSpace},
    {HotkeyPreset::altSpace, "optionSpace", "Alt+Space", AltModifier, keysymSpace},
    {HotkeyPreset::superAltV, "optionCommandV", "Super+Alt+V", AltModifier | SuperModifier, keysymV},
    {HotkeyPreset::superAltP, "optionCommandP", "Super+Alt+P", AltModifier | SuperModifier, keysymP},
    {HotkeyPreset::superShiftP, "commandShiftP", "Super+Shift+P", SuperModifier | ShiftModifier, keysymP},
};

// A value without a row falls back to the first one, so disabled must stay at the top: such a
// value then yields modifiers 0 and keysym 0.
const PresetRow &row(HotkeyPreset preset) {
    for (const PresetRow &candidate : rows) {
        if (candidate.preset == preset)
            return candidate;
    }
    return rows[0];
}

} // namespace

namespace HotkeyPresets {

QList<HotkeyPreset> allCases() {
    QList<HotkeyPreset> presets;
    for (const PresetRow &candidate : rows)
        presets.append(candidate.preset);
    return presets;
}

QString rawValue(HotkeyPreset preset) {
    return QString::fromLatin1(row(preset).rawValue);
}

// Returns nullopt rather than disabled for unknown text, so the caller can choose its own
// fallback.
std::optional<HotkeyPreset> fromRawValue(const QString &text) {
    for (const PresetRow &candidate : rows) {
        if (text == QLatin1String(candidate.rawValue))
            return candidate.preset;
    }
    return std::nullopt;
}

QString title(HotkeyPreset preset) {
    return QString::fromLatin1(row(preset).title);
}

uint32_t modifiers(HotkeyPreset preset) {
    return row(preset).modifiers;
}

uint32_t keysym(HotkeyPreset preset) {
    return row(preset).keysym;
}

} // namespace HotkeyPresets
