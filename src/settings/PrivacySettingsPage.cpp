/*
 * Builds the page from two switches bound to stored settings and a card of ignored applications
 * with an add button below it. The add and remove buttons only tell the controller what was asked
 * for; they don't touch the rows. The card is filled by showIgnoredApps(), which is reached
 * through follow() on the ignoredApps key, so the rows mirror the controller's list.
 */
#include "settings/PrivacySettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsGlyphButton.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsSwitch.h"
#include "sidebar/AppIconCache.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/GlyphView.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr int iconSize = 20;

// The application's icon, or the generic symbol where none is found.
QWidget *appIcon(AppIconCache *icons, const QString &name) {
    // A null cache and a name without an icon both end at the symbol. Neither widget gets a parent
    // here, so the caller has to place it in a row.
    if (icons) {
        if (const std::optional<QIcon> icon = icons->icon(name)) {
            auto *label = new QLabel;
            label->setFixedSize(iconSize, iconSize);
            // Asked for at a pixel ratio of 2, so up to 40 by 40 pixels stand behind the 20 by 20
            // label and stay sharp on dense screens.
            label->setPixmap(icon->pixmap(QSize(iconSize, iconSize), 2.0));
            label->setScaledContents(true);
            return label;
        }
    }
    return new GlyphView(QStringLiteral("app"), iconSize, ThemePalette::secondaryText());
}

} // namespace

PrivacySettingsPage::PrivacySettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("Privacy"),
                   QStringLiteral("Control which clipboard content Kestrova saves."), parent) {
    auto *sensitiveCard = new SettingsCard;
    // toggleRow() hands back the switch through its last argument, so bindSwitch() has to come
    // after it; before, m_skip is still null.
    sensitiveCard->addRow(SettingsRows::toggleRow(
        QStringLiteral("Skip Sensitive Content"),
        QStringLiteral("Do not save copied passwords, payment details, or other sensitive text."), targets(),
        &m_skip));
    bindSwitch(m_skip, SettingsKeys::skipSensitiveContent);
    m_notifyRow = SettingsRows::toggleRow(
        QStringLiteral("Notify When Content Is Skipped"),
        QStringLiteral("Show a notification when sensitive content is not saved."), targets(), &m_notify);
    sensitiveCard->addRow(m_notifyRow);
    bindSwitch(m_notify, SettingsKeys::notifyWhenSensitiveContentSkipped);
    // Without skipping there is nothing to be told of; the stored choice stays as it is.
    follow({&SettingsKeys::skipSensitiveContent}, [this, &controller] {
        // Disabling the row also disables the child widgets in it, so the text and the switch
        // change together.
        m_notifyRow->setEnabled(controller.settings().value(SettingsKeys::skipSensitiveContent));
    });
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Sensitive Content"), true, targets()),
                  sensitiveCard}),
             32);

    m_list = new SettingsCard;
    DashboardToolbarButtonSpec spec;
    spec.title = QStringLiteral("Add Application");
    spec.assetName = QStringLiteral("Plus");
    m_add = new DashboardToolbarButton(spec);
    m_add->setFocusPolicy(Qt::StrongFocus);
    // The constructor's parameter hides the accessor of the same name, hence this->. The window is
    // looked up at the click, since the page may not sit in its final window while it is being
    // built.
    connect(m_add, &QAbstractButton::clicked, this, [this] { this->controller().addIgnoredApp(window()); });
    auto *addRow = new QWidget;
    auto *addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addWidget(m_add);
    addLayout->addStretch(1);
    addBlock(SettingsRows::section(
        {SettingsRows::sectionTitle(QStringLiteral("Ignored Apps"), true, targets()), m_list, addRow}));
    // Registered after m_list is made, because showIgnoredApps() uses the card without a null
    // check.
    follow({&SettingsKeys::ignoredApps}, [this] { showIgnoredApps(); });
}

QStringList PrivacySettingsPage::listedApps() const {
    return m_listed;
}

void PrivacySettingsPage::showIgnoredApps() {
    const QStringList apps = controller().ignoredApps();
    // The row count matters on the first call with no apps: both lists are empty and equal, but
    // the card has 0 rows and still needs its empty text. The next such call finds that row and
    // returns.
    if (apps == m_listed && m_list->rowCount() > 0)
        return;
    m_listed = apps;
    m_list->clearRows();
    if (apps.isEmpty()) {
        ThemedLabel *empty =
            SettingsRows::text(QStringLiteral("No ignored apps. Clipboard items from all apps can be saved."),
                               ThemePalette::secondaryText(), 14, true);
        m_list->addRow(SettingsRows::row({empty}));
        return;
    }
    AppIconCache *icons = controller().services().icons;
    for (const QString &name : apps) {
        auto *remove = new SettingsGlyphButton(QStringLiteral("minus.circle"), 16, ThemePalette::red(),
                                               QStringLiteral("Remove ") + name);
        remove->setToolTip(QStringLiteral("Remove ") + name + QStringLiteral(" from ignored apps"));
        // The name is captured by copy, because the loop's reference dies with the local list
        // while the button lives on.
        connect(remove, &QAbstractButton::clicked, this,
                [this, name] { controller().removeIgnoredApp(name); });
        ThemedLabel *label = SettingsRows::text(name, ThemePalette::primaryText(), 14, false);
        QWidget *row = SettingsRows::row({appIcon(icons, name), label, remove});
        SettingsRows::rowLayout(row)->setSpacing(12);
        // Position 1 is the name, between the icon at 0 and the remove button at 2; it takes the
        // spare width and pushes the button to the row's end.
        SettingsRows::rowLayout(row)->setStretch(1, 1);
        m_list->addRow(row);
    }
}
