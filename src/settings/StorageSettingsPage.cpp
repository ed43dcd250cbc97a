/*
 * Builds the Storage page from top to bottom, then keeps it in step with the settings, the usage
 * query and the storage controller. Each picker is bound to its own settings key; the page itself
 * watches only the budget key and passes its old and new value to the controller. Usage needs a
 * model context and Data needs a controller, and each section is left out when that is missing.
 * Button clicks go to the controller, and its changed() signal brings back the state that enables
 * the buttons, fills the note and result lines and returns the focus.
 */
#include "settings/StorageSettingsPage.h"

#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "settings/InAppSettingsController.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsFeedbackView.h"
#include "settings/SettingsRows.h"
#include "settings/StoragePageController.h"
#include "settings/StorageUsage.h"
#include "settings/StorageValuePicker.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>

namespace {

constexpr int sectionSpaceAfter = 32;

} // namespace

StorageSettingsPage::StorageSettingsPage(InAppSettingsController &controller, StoragePageController *storage,
                                         QWidget *parent)
    : SettingsPage(controller, StoragePageModel::title(), StoragePageModel::subtitle(), parent)
    , m_storage(storage) {
    UserDefaults &settings = controller.settings();
    const InAppSettingsServices &services = controller.services();

    // Retention: a picker per type; a new period is only stored, the next cleanup applies it.
    auto *retentionCard = new SettingsCard;
    for (const StoragePageModel::RetentionRow &retention : StoragePageModel::retentionRows()) {
        auto *picker = new StorageValuePicker(retention.title, settings, *retention.setting,
                                              StoragePageModel::retentionOptions());
        targets().mark(picker, retention.title, SettingsSearchTargets::Kind::native);
        QWidget *row = SettingsRows::row(
            {SettingsRows::text(retention.title, ThemePalette::primaryText(), 14, false), picker});
        // The stretch between text and picker pushes the picker to the far end of the row.
        SettingsRows::rowLayout(row)->insertStretch(1, 1);
        retentionCard->addRow(row);
        m_retention.append(picker);
    }
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Retention"), true, targets()), retentionCard}),
             sectionSpaceAfter);

    // Storage Limit: lowering the budget removes the oldest unpinned items at once.
    const QString budgetTitle = StoragePageModel::storageBudgetTitle();
    m_budget = new StorageValuePicker(budgetTitle, settings, StoragePageModel::storageBudgetSetting(),
                                      StoragePageModel::storageBudgetOptions());
    targets().mark(m_budget, budgetTitle, SettingsSearchTargets::Kind::native);
    QWidget *budgetRow = SettingsRows::row(
        {SettingsRows::rowLabel(budgetTitle, StoragePageModel::storageBudgetSubtitle()), m_budget});
    SettingsRows::rowLayout(budgetRow)->setStretch(0, 1);
    auto *limitCard = new SettingsCard;
    limitCard->addRow(budgetRow);
    addBlock(SettingsRows::section(
                 {SettingsRows::sectionTitle(QStringLiteral("Storage Limit"), true, targets()), limitCard}),
             sectionSpaceAfter);
    // A change of the value, from the picker or from anywhere else, never the value shown first.
    m_shownBudget = settings.value(StoragePageModel::storageBudgetSetting());
    // The signal names only the key, so the page remembers the last value to have the old one at
    // hand. Going from 500 to 1000, the exchange returns 500 and leaves 1000 in m_shownBudget; a
    // repeat of the signal then passes 1000 twice, which the controller ignores.
    connect(&controller, &InAppSettingsController::settingChanged, this,
            [this, &settings](const QString &key) {
                if (key != StoragePageModel::storageBudgetSetting().name())
                    return;
                const double previous =
                    std::exchange(m_shownBudget, settings.value(StoragePageModel::storageBudgetSetting()));
                if (m_storage)
                    m_storage->storageBudgetChanged(previous, m_shownBudget);
            });

    // Usage: read off the main thread through a connection of its own, again after every save.
    ModelContext *context = services.container ? &services.container->mainContext() : services.context;
    // The container's context is preferred over the separate one; with neither, m_usage stays null
    // and showUsage() must not be called.
    if (context) {
        auto *usageCard = new SettingsCard;
        for (const StoragePageModel::UsageRow &usage : StoragePageModel::usageRows(std::nullopt)) {
            ThemedLabel *value = nullptr;
            usageCard->addRow(
                SettingsRows::valueRow(usage.title, usage.value, ThemePalette::secondaryText(), &value));
            m_usageValues.insert(usage.title, value);
        }
        addBlock(SettingsRows::section(
                     {SettingsRows::sectionTitle(QStringLiteral("Usage"), true, targets()), usageCard}),
                 sectionSpaceAfter);
        m_usage = new StorageUsageQuery(
            *context, services.container ? services.container->connectionSource() : StoreConnectionSource(),
            this);
        // Connected before the refresh so that its result cannot be missed; the direct call
        // afterwards shows whatever figures are there already.
        connect(m_usage, &StorageUsageQuery::figuresChanged, this, &StorageSettingsPage::showUsage);
        m_usage->refresh();
        showUsage();
    }

    // Data: export, import and clearing, then the result line of the last of them.
    if (m_storage) {
        auto *dataCard = new SettingsCard;
        for (const StoragePageModel::DataRow &data : StoragePageModel::dataRows()) {
            DashboardToolbarButtonSpec spec;
            spec.title = data.buttonText;
            spec.isDestructive = data.isDestructive;
            auto *button = new DashboardToolbarButton(spec);
            // Named by what it does, not by its short text.
            button->setAccessibleName(data.title);
            button->setToolTip(QString());
            button->setFocusPolicy(Qt::StrongFocus);
            targets().mark(button, data.title);
            // Copied, because the row list is gone by the time the button is clicked.
            const StoragePageModel::DataAction action = data.action;
            // The focus is looked at after the action has returned, since the file panel may have
            // been cancelled: then nothing runs, nothing is pending and no return is noted.
            connect(button, &QAbstractButton::clicked, this, [this, action, button] {
                switch (action) {
                case StoragePageModel::DataAction::exportHistory:
                    m_storage->exportHistory();
                    break;
                case StoragePageModel::DataAction::importHistory:
                    m_storage->importHistory();
                    break;
                case StoragePageModel::DataAction::clearHistory:
                    m_storage->requestStorageAction(StorageAction::clearHistory);
                    break;
                }
                // A confirmation or a running operation takes the focus (disabled, the button hands
                // it on to the next control); it comes back here once that is over.
                if (m_storage->isOperationRunning() || m_storage->pendingStorageAction())
                    m_focusReturn = button;
            });
            QWidget *row = SettingsRows::row({SettingsRows::rowLabel(data.title, data.subtitle), button});
            SettingsRows::rowLayout(row)->setStretch(0, 1);
            dataCard->addRow(row);
            m_dataButtons.append({action, button});
        }
        m_dataNote = new SettingsFeedbackView(services.announce);
        m_feedback = new SettingsFeedbackView(services.announce);
        m_feedback->setObjectName(feedbackId);
        addBlock(SettingsRows::section({SettingsRows::sectionTitle(QStringLiteral("Data"), true, targets()),
                                        dataCard, m_dataNote, m_feedback}));
        // The order of these two connections matters, as slots run in the order they were
        // connected. The buttons have to be enabled first; otherwise returnFocusToDataButton()
        // would find its button still disabled at the end of an operation and leave the focus
        // where it is.
        connect(m_storage, &StoragePageController::changed, this, &StorageSettingsPage::showStorageState);
        connect(m_storage, &StoragePageController::changed, this,
                &StorageSettingsPage::returnFocusToDataButton);
        // An operation may already be running when the page is built, and no signal would tell of
        // it until its next change.
        showStorageState();
    }
}

StorageSettingsPage::~StorageSettingsPage() = default;

DashboardToolbarButton *StorageSettingsPage::dataButton(StoragePageModel::DataAction action) const {
    for (const auto &[rowAction, button] : m_dataButtons) {
        if (rowAction == action)
            return button;
    }
    return nullptr;
}

void StorageSettingsPage::returnFocusToDataButton() {
    // Runs on each changed() and waits until nothing is in the way. For Clear History the button
    // is remembered while the confirmation is pending, stays so while the clearing runs, and gets
    // the focus at the changed() that finds both over.
    if (!m_focusReturn || m_storage->isOperationRunning() || m_storage->pendingStorageAction() ||
        !m_focusReturn->isEnabled())
        return;
    // Its ring shows again if it showed before.
    if (!m_focusReturn->hasFocus())
        m_focusReturn->setFocus(Qt::PopupFocusReason);
    // Forgotten once served, so that a later changed() does not pull the focus away from another
    // control.
    m_focusReturn = nullptr;
}

void StorageSettingsPage::showUsage() {
    // Without figures yet, the values are empty strings, which leaves the labels blank; a title
    // without a label is skipped.
    for (const StoragePageModel::UsageRow &row : StoragePageModel::usageRows(m_usage->figures())) {
        if (ThemedLabel *value = m_usageValues.value(row.title)) {
            value->setText(row.value);
            value->setAccessibleName(row.value);
        }
    }
}

void StorageSettingsPage::showStorageState() {
    for (const auto &[action, button] : m_dataButtons)
        button->setEnabled(m_storage->isDataActionEnabled(action));
    const std::optional<QString> note = m_storage->dataActionsNote();
    m_dataNote->setFeedback(note ? std::optional(SettingsFeedback::information(*note)) : std::nullopt, {});
    std::function<void()> retry;
    // The callback captures the controller and not the page; without a failed action it stays
    // empty and no retry is passed on.
    if (m_storage->retryStorageAction())
        retry = [storage = m_storage] { storage->retryFailedStorageAction(); };
    m_feedback->setFeedback(m_storage->storageFeedback(), std::move(retry));
}
