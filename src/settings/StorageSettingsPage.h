#pragma once

#include "settings/SettingsPage.h"
#include "settings/StoragePageModel.h"

#include <QHash>
#include <QList>
#include <QPointer>

class DashboardToolbarButton;
class SettingsFeedbackView;
class StoragePageController;
class StorageUsageQuery;
class StorageValuePicker;
class ThemedLabel;

// The Storage tab: how long each type of item is kept, the storage budget, what the history holds
// and how much space it takes, and export, import and clearing of the whole history with the
// result line of the last of them. The usage figures are read off the main thread when the page
// is built and again after every save. The storage state and actions belong to the screen's
// storage controller (none without a history to work on: the page then has no Data section).
class StorageSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    static inline const QString feedbackId = QStringLiteral("storage-feedback");

    StorageSettingsPage(InAppSettingsController &controller, StoragePageController *storage,
                        QWidget *parent = nullptr);
    ~StorageSettingsPage() override;

    // In row order: Text, Links, Code, Images, Files, Colors.
    const QList<StorageValuePicker *> &retentionPickers() const { return m_retention; }
    StorageValuePicker *budgetPicker() const { return m_budget; }
    // The value label of a usage row ("Saved Items", "Total Size", "Text", ...); null for no row.
    ThemedLabel *usageValue(const QString &title) const { return m_usageValues.value(title); }
    // Null without a history to read.
    StorageUsageQuery *usageQuery() const { return m_usage; }
    // Null without a storage controller.
    DashboardToolbarButton *dataButton(StoragePageModel::DataAction action) const;
    SettingsFeedbackView *feedbackRow() const { return m_feedback; }
    // Why the Data section's buttons are off, while a clearing or the rebuild after it runs.
    SettingsFeedbackView *dataNoteRow() const { return m_dataNote; }

private:
    void showUsage();
    void showStorageState();
    // Hands the keyboard focus back to the data button whose panel, confirmation or operation
    // took it, once the data actions are enabled again.
    void returnFocusToDataButton();

    StoragePageController *m_storage;
    QList<StorageValuePicker *> m_retention;
    StorageValuePicker *m_budget = nullptr;
    double m_shownBudget = 0;
    StorageUsageQuery *m_usage = nullptr;
    QHash<QString, ThemedLabel *> m_usageValues;
    QList<std::pair<StoragePageModel::DataAction, DashboardToolbarButton *>> m_dataButtons;
    SettingsFeedbackView *m_feedback = nullptr;
    QPointer<QWidget> m_focusReturn;
    SettingsFeedbackView *m_dataNote = nullptr;
};
