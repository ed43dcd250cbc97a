/*
 * Builds the Shortcuts page once and then only updates it. The constructor lays out the two
 * shortcut rows, the conflict warning, the access section and the restore button, and keeps
 * pointers to the parts that change. Pickers write their own settings, while Retry and Restore go
 * to the controller. News comes back by two paths, the followed setting keys and the controller's
 * shortcutAccessChanged(), and showAccess() then rewrites texts and shows or hides lines.
 */
#include "settings/ShortcutsSettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRows.h"
#include "settings/ShortcutPresetPicker.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/GlyphView.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A symbol before a text that may wrap, both in one colour.
QWidget *labelWithGlyph(const QString &glyph, const QString &text, const ThemeColor &color) {
    // Made without a parent: the caller must place the line in a layout, which gives it a parent
    // and so an owner.
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top, the glyph stays beside the first line when the text wraps.
    layout->addWidget(new GlyphView(glyph, 16, color, line), 0, Qt::AlignTop);
    layout->addWidget(SettingsRows::text(text, color, 14, true, line), 1);
    line->setAccessibleName(text);
    return line;
}

DashboardToolbarButton *toolbarButton(const QString &title) {
    DashboardToolbarButtonSpec spec;
    spec.title = title;
    auto *button = new DashboardToolbarButton(spec);
    // StrongFocus lets the button be reached with Tab as well as by a click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

ShortcutsSettingsPage::ShortcutsSettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("Shortcuts"),
                   QStringLiteral("Assign keyboard shortcuts to open Kestrova from anywhere."), parent) {
    UserDefaults &settings = controller.settings();

    // App Shortcuts: each picker writes its key; the shortcut manager grabs again on its own.
    // A row: the label and the picker, and under them, while another program holds the
    // combination, a line that says so.
    const auto shortcutRow = [this, &settings](const QString &title, const QString &subtitle,
                                               const SettingKey<QString> &key, QList<HotkeyPreset> presets,
                                               ShortcutPresetPicker **pickerOut, QWidget **takenOut) {
        auto *picker = new ShortcutPresetPicker(title, settings, key, std::move(presets));
        targets().mark(picker, title, SettingsSearchTargets::Kind::native);
        *pickerOut = picker;
        auto *row = new QWidget;
        auto *layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, SettingsRows::rowPadding, 0, SettingsRows::rowPadding);
        layout->setSpacing(8);
        auto *line = new QWidget(row);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(SettingsRows::rowSpacing);
        // The stretch of 1 gives the label all spare width, which keeps the picker at the right
        // edge.
        lineLayout->addWidget(SettingsRows::rowLabel(title, subtitle), 1, Qt::AlignVCenter);
        lineLayout->addWidget(picker, 0, Qt::AlignVCenter);
        layout->addWidget(line);
        *takenOut = labelWithGlyph(QStringLiteral("exclamationmark.triangle.fill"), QString(),
                                   ThemePalette::warning());
        // The line starts with no text; showAccess() fills it and decides whether it shows, so
        // that has to run before the page is seen.
        layout->addWidget(*takenOut);
        return row;
    };
    auto *card = new SettingsCard;
    card->addRow(shortcutRow(QStringLiteral("Fast Paste HUD"),
                             QStringLiteral("Open the paste window from anywhere."),
                             SettingsKeys::quickPasteShortcut,
                             {HotkeyPreset::superShiftV, HotkeyPreset::superShiftSpace,
                              HotkeyPreset::altSpace, HotkeyPreset::superAltV, HotkeyPreset::disabled},
                             &m_quickPaste, &m_quickPasteTaken));
    card->addRow(shortcutRow(
        QStringLiteral("Main Window"), QStringLiteral("Bring the main Kestrova window to the front."),
        SettingsKeys::mainWindowShortcut,
        {HotkeyPreset::superAltP, HotkeyPreset::superShiftP, HotkeyPreset::superAltV, HotkeyPreset::disabled},
        &m_mainWindow, &m_mainWindowTaken));
    m_conflict = labelWithGlyph(QStringLiteral("exclamationmark.triangle.fill"),
                                QStringLiteral("This shortcut is assigned to more than one action."),
                                ThemePalette::warning());
    // m_available is still null here, since the access section is built further down. The test in
    // the callback keeps showAccess() from running on widgets that do not exist yet, should the
    // callback run before then.
    follow({&SettingsKeys::quickPasteShortcut, &SettingsKeys::mainWindowShortcut}, [this, &controller] {
        m_conflict->setVisible(controller.hasShortcutConflict());
        // The line names the shortcut: a new one taken as well changes its words.
        if (m_available)
            showAccess();
    });
    addBlock(
        SettingsRows::section(
            {SettingsRows::sectionTitle(QStringLiteral("App Shortcuts"), true, targets()), card, m_conflict}),
        24);

    // Shortcut Access: in every application, or only in Kestrova's own windows. The line's text and
    // glyph follow the shortcuts' states (showAccess).
    m_available =
        labelWithGlyph(QStringLiteral("checkmark.circle"), QString(), ThemePalette::secondaryText());
    m_unavailable = new QWidget;
    auto *unavailableLayout = new QVBoxLayout(m_unavailable);
    unavailableLayout->setContentsMargins(0, 0, 0, 0);
    unavailableLayout->setSpacing(12);
    // With false the states are ignored and the kind is always insideKestrovaOnly, so this text
    // never changes and showAccess() has only to show or hide the block.
    unavailableLayout->addWidget(SettingsRows::text(ShortcutAccessSummary::of(false, {}).text(),
                                                    ThemePalette::secondaryText(), 14, true, m_unavailable));
    m_retry = toolbarButton(QStringLiteral("Retry"));
    // The click changes nothing on the page itself; the result shows when the controller emits
    // shortcutAccessChanged().
    connect(m_retry, &QAbstractButton::clicked, &controller, &InAppSettingsController::retryShortcutAccess);
    unavailableLayout->addWidget(m_retry, 0, Qt::AlignLeft);
    addBlock(
        SettingsRows::section({SettingsRows::sectionTitle(QStringLiteral("Shortcut Access"), true, targets()),
                               m_available, m_unavailable},
                              12),
        24);
    connect(&controller, &InAppSettingsController::shortcutAccessChanged, this,
            &ShortcutsSettingsPage::showAccess);
    // Comes after both rows and the access section, because showAccess() uses their widgets
    // without null checks.
    showAccess();

    m_restore = toolbarButton(QStringLiteral("Restore Default Shortcuts"));
    targets().mark(m_restore, QStringLiteral("Restore Default Shortcuts"));
    // The page does not touch the pickers here: each one follows its own stored key and shows the
    // default once that key changes.
    connect(m_restore, &QAbstractButton::clicked, &controller,
            &InAppSettingsController::restoreDefaultShortcuts);
    auto *restoreRow = new QWidget;
    auto *restoreLayout = new QHBoxLayout(restoreRow);
    restoreLayout->setContentsMargins(0, 0, 0, 0);
    restoreLayout->addWidget(m_restore);
    restoreLayout->addStretch(1);
    addBlock(restoreRow);
}

void ShortcutsSettingsPage::showAccess() {
    const ShortcutAccessSummary access = controller().shortcutAccess();
    // True for the two taken kinds as well: it tells whether keys can be taken from the desktop,
    // not whether every shortcut works.
    const bool everywhere = access.kind() != ShortcutAccessSummary::Kind::insideKestrovaOnly;
    if (everywhere) {
        const ThemeColor color = access.isWarning() ? ThemePalette::warning() : ThemePalette::secondaryText();
        // The glyph and the label are found by type, so this depends on labelWithGlyph() putting
        // one of each into the line; a second one there would make the choice ambiguous.
        auto *glyph = m_available->findChild<GlyphView *>();
        glyph->setGlyphName(access.glyph());
        glyph->setColor(color);
        auto *text = m_available->findChild<ThemedLabel *>();
        text->setText(access.text());
        text->setTextColor(color);
        m_available->setAccessibleName(access.text());
    }
    m_available->setVisible(everywhere);
    m_unavailable->setVisible(!everywhere);
    // Each entry ties a warning line to its picker and shortcut, so a third shortcut needs a row
    // in the constructor and an entry here.
    const struct {
        QWidget *line;
        ShortcutPresetPicker *picker;
        GlobalHotkeyManager::Shortcut shortcut;
    } lines[] = {
        {m_quickPasteTaken, m_quickPaste, GlobalHotkeyManager::Shortcut::quickPaste},
        {m_mainWindowTaken, m_mainWindow, GlobalHotkeyManager::Shortcut::mainWindow},
    };
    for (const auto &[line, picker, shortcut] : lines) {
        // With no value, the line is hidden with its old words left in place, and the picker's
        // description is cleared.
        const std::optional<QString> taken = controller().takenShortcutLine(shortcut);
        // The text first: shown, the line lays itself out at once.
        if (taken) {
            line->findChild<ThemedLabel *>()->setText(*taken);
            line->setAccessibleName(*taken);
        }
        line->setVisible(taken.has_value());
        // The picker's description: a screen reader reads the warning with the picker it concerns,
        // and tells it as it appears while the picker has the focus.
        picker->setAccessibleDescription(taken.value_or(QString()));
    }
}
