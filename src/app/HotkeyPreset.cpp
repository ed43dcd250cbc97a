/*
 * Holds the hotkey presets in one table and answers each question about them by a linear search
 * through it, so a new preset needs a row there.
 */
#include "app/HotkeyPreset.h"

namespace {

// Keysyms of Latin characters equal their character codes. Letters use the lower-case code, 0x70
// for p, even in presets that include Shift.
constexpr uint32_t keysymSpace = 0x20;
constexpr uint32_t keysymP = 0x70;
constexpr uint32_t keysymV = 0x76;

struct PresetRow {
    HotkeyPreset preset;
    const char *rawValue;
    uint32_t modifiers;
    uint32_t keysym;
};

// The disabled row has to stay first, because row() falls back to rows[0]. The texts are what
// fromRawValue recognises, so renaming one makes a value saved under the old text unknown.
constexpr PresetRow rows[] = {
    {HotkeyPreset::disabled, "disabled", 0, 0},
    {HotkeyPreset::commandShiftV, "commandShiftV", CtrlModifier | ShiftModifier, keysymV},
    {HotkeyPreset::commandShiftSpace, "commandShiftSpace", CtrlModifier | ShiftModifier, keysymSpace},
    {HotkeyPreset::optionSpace, "optionSpace", AltModifier, keysymSpace},
    {HotkeyPreset::optionCommandV, "optionCommandV", AltModifier | CtrlModifier, keysymV},
    {HotkeyPreset::optionCommandP, "optionCommandP", AltModifier | CtrlModifier, keysymP},
    {HotkeyPreset::commandShiftP, "commandShiftP", CtrlModifier | ShiftModifier, keysymP},
};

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

std::optional<HotkeyPreset> fromRawValue(const QString &text) {
    for (const PresetRow &candidate : rows) {
        // The comparison is exact and case-sensitive: "commandshiftv" matches no row and gives
        // nothing.
        if (text == QLatin1String(candidate.rawValue))
            return candidate.preset;
    }
    return std::nullopt;
}

uint32_t modifiers(HotkeyPreset preset) {
    return row(preset).modifiers;
}

uint32_t keysym(HotkeyPreset preset) {
    return row(preset).keysym;
}

} // namespace HotkeyPresets
