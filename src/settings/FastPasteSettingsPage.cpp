/*
 * Builds the page in three blocks and ties each control to a settings key. A click does not
 * repaint a control here: it writes the key, through the controller for the window position and
 * straight into UserDefaults for the result count, and the callbacks given to follow then show
 * what is stored. The two behavior switches leave both directions to bindSwitch. The widgets are
 * made once in the constructor and kept in members, which those callbacks use for as long as the
 * page lives.
 */
#include "settings/FastPasteSettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsOptionCard.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsStepper.h"
#include "settings/SettingsSwitch.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

FastPasteSettingsPage::FastPasteSettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("Fast Paste"),
                   QStringLiteral("Control the HUD used to search, transform, and paste recent items."),
                   parent) {
    UserDefaults &settings = controller.settings();

    // HUD Position: the panel reads the card's label itself.
    auto *position = new QWidget;
    auto *positionLayout = new QVBoxLayout(position);
    positionLayout->setContentsMargins(0, SettingsRows::rowPadding, 0, SettingsRows::rowPadding);
    positionLayout->setSpacing(16);
    positionLayout->addWidget(SettingsRows::rowLabel(
        QStringLiteral("Window Position"), QStringLiteral("Choose where the Fast Paste window opens.")));
    auto *options = new QWidget(position);
    auto *optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(8);
    // The card texts double as stored values: selectCenterOfScreen and selectMousePointer write
    // these same words, and the callback below compares against them. Rewording a card here alone
    // would leave it unselected after its own click.
    m_center = new SettingsOptionCard(QStringLiteral("Center of Screen"), options);
    m_mouse = new SettingsOptionCard(QStringLiteral("Mouse Pointer"), options);
    for (SettingsOptionCard *card : {m_center, m_mouse}) {
        targets().mark(card, SettingsOptionCard::searchTitle(card->text()));
        // Equal stretch factors let the two cards share the row's width evenly.
        optionsLayout->addWidget(card, 1);
    }
    connect(m_center, &QAbstractButton::clicked, &controller, &InAppSettingsController::selectCenterOfScreen);
    connect(m_mouse, &QAbstractButton::clicked, &controller, &InAppSettingsController::selectMousePointer);
    positionLayout->addWidget(options);
    follow({&SettingsKeys::hudPosition}, [this, &settings] {
        // Any other stored text selects neither card.
        const QString stored = settings.value(SettingsKeys::hudPosition);
        // With "Mouse Pointer" stored, the first comparison is false and the second true, so
        // setting one card also clears the other.
        m_center->setSelected(stored == m_center->text());
        m_mouse->setSelected(stored == m_mouse->text());
    });
    auto *positionCard = new SettingsCard;
    positionCard->addRow(position);
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("HUD Position"), true, targets()), positionCard}),
             32);

    // Results: the number as the panel will use it, and the stepper.
    m_value = SettingsRows::text(QString(), ThemePalette::primaryText(), 14, false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    mono.setWeight(QFont::Medium);
    m_value->setFont(mono);
    m_value->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the stepper from shifting when the number changes.
    m_value->setFixedWidth(20);
    const SettingKey<int> &maxItems = SettingsKeys::quickPasteMaxItems;
    // Both bounds are dereferenced, so the key has to keep declaring a minimum and a maximum. The
    // row's description names 3 and 9 in plain text and has to be changed along with them.
    m_stepper =
        new SettingsStepper(QStringLiteral("Maximum Results"), *maxItems.minimum(), *maxItems.maximum());
    targets().mark(m_stepper, QStringLiteral("Maximum Results"));
    // Capturing the local reference binds to the UserDefaults object itself, so the lambda stays
    // valid after the constructor returns, for as long as the controller's store lives.
    connect(m_stepper, &SettingsStepper::stepRequested, this,
            [&settings](int value) { settings.set(SettingsKeys::quickPasteMaxItems, value); });
    follow({&SettingsKeys::quickPasteMaxItems}, [this, &settings] {
        const int value = settings.value(SettingsKeys::quickPasteMaxItems);
        m_value->setText(QString::number(value));
        m_stepper->setValue(value);
    });
    QWidget *resultsRow =
        SettingsRows::row({SettingsRows::rowLabel(QStringLiteral("Maximum Results"),
                                                  QStringLiteral("Show between 3 and 9 recent items.")),
                           m_value, m_stepper});
    // The label takes the spare width, which pushes the number and the stepper to the right edge.
    SettingsRows::rowLayout(resultsRow)->setStretch(0, 1);
    auto *resultsCard = new SettingsCard;
    resultsCard->addRow(resultsRow);
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Results"), true, targets()), resultsCard}),
             32);

    // Paste Behavior.
    auto *behaviorCard = new SettingsCard;
    // toggleRow hands the switch back through the pointer, so the row must be made before
    // bindSwitch uses the member, which is null until then.
    behaviorCard->addRow(SettingsRows::toggleRow(
        QStringLiteral("Paste on Single Click"),
        QStringLiteral("When on, clicking an item pastes it. When off, clicking copies it. Enter and Ctrl + "
                       "Number always paste."),
        targets(), &m_singleClick));
    bindSwitch(m_singleClick, SettingsKeys::pasteOnSingleClick);
    behaviorCard->addRow(SettingsRows::toggleRow(
        QStringLiteral("Move to Top After Paste"),
        QStringLiteral("Move pasted items to the top of your history."), targets(), &m_moveToTop));
    bindSwitch(m_moveToTop, SettingsKeys::moveToTopAfterPaste);
    addBlock(SettingsRows::section(
        {SettingsRows::sectionTitle(QStringLiteral("Paste Behavior"), true, targets()), behaviorCard}));
}
