#pragma once

#include "model/StorageContentType.h"
#include "platform/settings/SettingsKeys.h"
#include "settings/StorageUsage.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A storage action that waits for the user's confirmation; Try Again offers it again.
enum class StorageAction { clearHistory };

// One entry of a storage picker: the menu text and the value stored when it is chosen.
struct StorageValueOption {
    QString title;
    double value = 0;
    bool operator==(const StorageValueOption &other) const = default;
};

// What the Storage page shows that is not a widget: its texts, the rows of its sections, the
// figures as text, the result lines of export, import and clearing, and the texts of the
// confirmation dialog and the operation alert.
namespace StoragePageModel {

QString title();    // "Storage"
QString subtitle(); // "Manage how long items are kept and how much space Kestrova uses."

// Retention: one row per type, each bound to its settings key, all offering the same options.
struct RetentionRow {
    QString title;
    const SettingKey<double> *setting;
};
QList<RetentionRow> retentionRows();
QList<StorageValueOption> retentionOptions();
// Storage Limit: values in megabytes of 1024 × 1024 bytes, 0 for no limit.
const SettingKey<double> &storageBudgetSetting();
QString storageBudgetTitle();
QString storageBudgetSubtitle();
QList<StorageValueOption> storageBudgetOptions();
// The option a picker shows for a stored value: the first whose value equals it, else the first.
qsizetype selectedOptionIndex(const QList<StorageValueOption> &options, double value);

// Usage: "Saved Items", "Total Size", then one row per type; values empty until first read.
struct UsageRow {
    QString title;
    QString value;
    bool operator==(const UsageRow &other) const = default;
};
QList<UsageRow> usageRows(const std::optional<StorageUsageFigures> &figures);

// Data: Export History, Import History, Clear History.
enum class DataAction { exportHistory, importHistory, clearHistory };
struct DataRow {
    DataAction action;
    QString title; // also the button's accessibility label
    QString subtitle;
    QString buttonText;
    bool isDestructive = false;
};
QList<DataRow> dataRows();

// The file name the save panel proposes: "Kestrova_Export_<whole seconds since 1970>.json".
QString proposedExportFileName(const QDateTime &now);

// Result lines and alert messages.
QString exportSucceededMessage(qint64 count);
// Items left out for their size are named only when there were any.
QString importSucceededMessage(qint64 imported, qint64 skipped, qint64 leftOut = 0);
QString exportFailedMessage(const QString &description);
QString importFailedMessage(const QString &description);
QString clearSucceededMessage();
QString clearFailedMessage();
// Why the Data section's buttons are off while a clearing, or the rebuild of the store file that
// follows one, runs.
QString clearingNote();
QString rebuildingNote();

// The confirmation dialog of clearing, and the operation alert.
QString clearDialogTitle();
QString clearDialogMessage();
QString clearDialogConfirmText();
QString clearDialogCancelText();
QString operationAlertTitle();
QString operationAlertButtonText();

// The progress dialog of a running export or import.
QString exportProgressTitle();
QString importProgressTitle();
QString exportProgressDetail(qint64 done, qint64 total);
QString importProgressDetail(qint64 bytesRead, qint64 totalBytes);
QString cancelButtonText();
QString cancellingText();

} // namespace StoragePageModel
