/*
 * Builds a centred column with a header and gives pages the means to fill it and tie it to
 * settings. addBlock() appends sections above a closing stretch. follow() refreshes once and again
 * on matching change signals, and bindSwitch() builds on it: a request writes the setting, and the
 * change signal brings the new value back to the switch.
 */
#include "settings/SettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsRevealOverlay.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsSwitch.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// The layout is created on m_column, so that member has to stay declared before m_columnLayout.
SettingsPage::SettingsPage(InAppSettingsController &controller, const QString &title, const QString &subtitle,
                           QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_title(title)
    , m_column(new QWidget(this))
    , m_columnLayout(new QVBoxLayout(m_column)) {
    setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(1);
    // The large factor gives the column nearly all the width up to its maximum of 484 + 24 + 24 =
    // 532; the equal stretches then share the rest and centre it.
    outer->addWidget(m_column, 100);
    outer->addStretch(1);
    m_column->setMaximumWidth(contentMaximumWidth + framePadding.left() + framePadding.right());
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_columnLayout->setContentsMargins(framePadding);
    m_columnLayout->setSpacing(0);
    auto *header = new QWidget(m_column);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(4);
    ThemedLabel *titleLabel = SettingsRows::text(title, ThemePalette::primaryText(), 20, false, header);
    titleLabel->setAccessibleName(title);
    headerLayout->addWidget(titleLabel);
    headerLayout->addWidget(SettingsRows::text(subtitle, ThemePalette::secondaryText(), 14, true, header));
    m_columnLayout->addWidget(header);
    m_columnLayout->addSpacing(headerSpacing);
    m_columnLayout->addStretch(1);

    // Created after the column, so it is stacked above it.
    m_overlay = new SettingsRevealOverlay(this);
}

void SettingsPage::addBlock(QWidget *block, int spaceAfter) {
    // Before the closing stretch.
    const int at = m_columnLayout->count() - 1;
    m_columnLayout->insertWidget(at, block);
    if (spaceAfter > 0)
        m_columnLayout->insertSpacing(at + 1, spaceAfter);
}

void SettingsPage::follow(const QList<const Setting *> &keys, std::function<void()> refresh) {
    refresh();
    QStringList names;
    for (const Setting *key : keys)
        names.append(key->name());
    // Names are copied, so the key pointers are needed only during this call. The connection ends
    // with the page, so whatever refresh captures has to live as long.
    connect(&m_controller, &InAppSettingsController::settingChanged, this,
            [names, refresh = std::move(refresh)](const QString &key) {
                if (names.contains(key))
                    refresh();
            });
}

void SettingsPage::bindSwitch(SettingsSwitch *toggle, const SettingKey<bool> &key,
                              std::function<void(bool)> write) {
    UserDefaults &settings = m_controller.settings();
    // The key and the settings are captured by reference and have to outlive the page's
    // connections; a temporary key would dangle.
    follow({&key}, [toggle, &settings, &key] { toggle->setOn(settings.value(key)); });
    connect(toggle, &SettingsSwitch::toggleRequested, this,
            [&settings, &key, write = std::move(write)](bool on) {
                // A write function replaces the direct store entirely, so it has to store the
                // value itself if the setting is to change.
                if (write)
                    write(on);
                else
                    settings.set(key, on);
            });
}
