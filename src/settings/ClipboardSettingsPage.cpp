/*
 * Lays out the capture settings and keeps them in step with stored values. A click on a mode card
 * only writes the setting through the controller; the follower of that key then updates both cards
 * and the notification block. The block's texts come from the controller, fetched again on each
 * change signal, and showing the block requests a fresh status. The other switches are each bound
 * to a settings key.
 */
#include "settings/ClipboardSettingsPage.h"

#include "model/StorageContentType.h"
#include "platform/settings/UserDefaults.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsOptionCard.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsSwitch.h"
#include "settings/SettingsTextButton.h"
#include "shell/CaptureNotificationStatus.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

ClipboardSettingsPage::ClipboardSettingsPage(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("Clipboard"),
                   QStringLiteral("Define how Kestrova tracks, saves, and filters clipboard items."),
                   parent) {
    // Capture Mode: the two cards, and the notification block while copies wait for a question.
    auto *mode = new QWidget;
    auto *modeLayout = new QVBoxLayout(mode);
    modeLayout->setContentsMargins(0, SettingsRows::rowPadding, 0, SettingsRows::rowPadding);
    modeLayout->setSpacing(16);
    modeLayout->addWidget(SettingsRows::rowLabel(
        QStringLiteral("Capture Mode"),
        QStringLiteral("Save copied items automatically, or review them before saving.")));
    auto *options = new QWidget(mode);
    auto *optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(8);
    m_saveAutomatically = new SettingsOptionCard(QStringLiteral("Save Automatically"), options);
    m_askBeforeSaving = new SettingsOptionCard(QStringLiteral("Ask Before Saving"), options);
    // Both cards get the same stretch, so they share the width equally.
    for (SettingsOptionCard *card : {m_saveAutomatically, m_askBeforeSaving}) {
        targets().mark(card, SettingsOptionCard::searchTitle(card->text()));
        optionsLayout->addWidget(card, 1);
    }
    // The handler leaves the card's look alone; the follower below sets it from the stored value.
    connect(m_saveAutomatically, &QAbstractButton::clicked, this,
            [&controller] { controller.setAutoSaveClipboard(true); });
    connect(m_askBeforeSaving, &QAbstractButton::clicked, this,
            [&controller] { controller.setAutoSaveClipboard(false); });
    modeLayout->addWidget(options);

    m_notificationBlock = new QWidget(mode);
    auto *blockLayout = new QVBoxLayout(m_notificationBlock);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(8);
    // The texts and the button start empty and are filled by showNotificationStatus().
    m_statusText =
        SettingsRows::text(QString(), ThemePalette::secondaryText(), 12, true, m_notificationBlock);
    m_errorText = SettingsRows::text(QString(), ThemePalette::primaryText(), 12, true, m_notificationBlock);
    m_statusButton = new SettingsTextButton(QString(), 12, m_notificationBlock);
    connect(m_statusButton, &QAbstractButton::clicked, &controller,
            &InAppSettingsController::notificationStatusAction);
    blockLayout->addWidget(m_statusText);
    blockLayout->addWidget(m_errorText);
    blockLayout->addWidget(m_statusButton, 0, Qt::AlignLeft);
    modeLayout->addWidget(m_notificationBlock);
    // Each time the block comes on screen the status is read again.
    m_notificationBlock->installEventFilter(this);
    connect(&controller, &InAppSettingsController::notificationStatusChanged, this,
            &ClipboardSettingsPage::showNotificationStatus);
    // Fills the block with what the controller knows now, so it is not blank until the first
    // change signal.
    showNotificationStatus();

    // One value drives all three widgets, so exactly one card is selected. When it is false, the
    // asking card is selected and the block appears, which in turn sets off a status refresh
    // through the event filter.
    follow({&SettingsKeys::autoSaveClipboard}, [this, &controller] {
        const bool automatic = controller.autoSaveClipboard();
        m_saveAutomatically->setSelected(automatic);
        m_askBeforeSaving->setSelected(!automatic);
        m_notificationBlock->setVisible(!automatic);
    });

    auto *modeCard = new SettingsCard;
    modeCard->addRow(mode);
    // The row has to be created before the binding below, since this call is what fills in the
    // switch pointer.
    modeCard->addRow(
        SettingsRows::toggleRow(QStringLiteral("Avoid Duplicate Items"),
                                QStringLiteral("Skip copies already saved in your clipboard history."),
                                targets(), &m_avoidDuplicates));
    bindSwitch(m_avoidDuplicates, SettingsKeys::avoidDuplicateItems);
    addBlock(modeCard, 48);

    // Capture Types: one switch per content type.
    auto *typesCard = new SettingsCard;
    // The switches are appended in the order of the content types, so a position in the list
    // matches a position in allCases().
    for (const StorageContentType type : StorageContentTypes::allCases()) {
        const QString title = StorageContentTypes::title(type);
        auto *toggle = new SettingsSwitch(title);
        targets().mark(toggle, title);
        ThemedLabel *label = SettingsRows::text(title, ThemePalette::primaryText(), 14, false);
        QWidget *row = SettingsRows::row({label, toggle});
        // The label is at position 0 and the switch at 1; a stretch inserted at 1 goes between
        // them and pushes the switch to the far edge.
        SettingsRows::rowLayout(row)->insertStretch(1, 1);
        // Padding counts twice, for top and bottom, around a content height of 24.
        row->setMinimumHeight(24 + 2 * SettingsRows::rowPadding);
        typesCard->addRow(row);
        // Each type has a key of its own, so turning one switch leaves the other types as they
        // were.
        bindSwitch(toggle, StorageContentTypes::captureKey(type));
        m_typeSwitches.append(toggle);
    }
    addBlock(SettingsRows::section(
        {SettingsRows::sectionTitle(QStringLiteral("Capture Types"), true, targets()), typesCard}));
}

// Copies the controller's whole block into the widgets each time, so nothing from an earlier
// status remains, an old error included.
void ClipboardSettingsPage::showNotificationStatus() {
    const InAppSettingsController::NotificationStatusBlock block = controller().notificationStatusBlock();
    m_statusText->setText(block.statusText);
    m_errorText->setText(block.errorText.value_or(QString()));
    // Without an error the label is hidden, not just emptied, so it takes no space in the layout.
    m_errorText->setVisible(block.errorText.has_value());
    m_statusButton->setText(block.buttonTitle);
    // The spoken name is set along with the text, so a screen reader announces the current action.
    m_statusButton->setAccessibleName(block.buttonTitle);
    m_statusButton->setVisible(block.buttonVisible);
    m_statusButton->setEnabled(block.buttonEnabled);
    // A new title can need another width, so the layout is told to ask the button for its size
    // again.
    m_statusButton->updateGeometry();
}

bool ClipboardSettingsPage::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed and still goes to the base class. A status that arrives later
    // reaches the widgets through the change signal.
    if (watched == m_notificationBlock && event->type() == QEvent::Show)
        controller().refreshCaptureNotificationStatus();
    return SettingsPage::eventFilter(watched, event);
}
