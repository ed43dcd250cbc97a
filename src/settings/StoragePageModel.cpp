/*
 * Supplies the Storage page with its texts, rows and picker options through functions that keep no
 * state between calls. Picker options come from the value lists in the settings keys, joined here
 * by position with their titles. Usage and data rows come in a fixed order, and the usage rows
 * keep the same titles whether figures exist or not, so a caller can build them once and fill them
 * later. Messages are assembled from counts and descriptions the caller passes in.
 */
#include "settings/StoragePageModel.h"

#include "transfer/ExportFileReader.h"

#include "model/ByteCount.h"
#include "platform/settings/SettingsKeys.h"

#include <QLocale>

namespace StoragePageModel {

namespace {

// Only a count of exactly 1 takes the singular: 0 gives "0 items", 1 gives "1 item". The digits
// are not grouped, and the plain s means only words with a regular plural fit.
QString plural(qint64 count, const QString &word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// The options of a picker: the values the key table lets the setting take, each with its title, in
// the table's order.
QList<StorageValueOption> titledChoices(const QList<double> &choices, const QStringList &titles) {
    // The pairing is by position alone, so a value added to the key table needs a title at the
    // same place. Where the assertion is compiled out, a missing title becomes an empty string
    // rather than a read past the end.
    Q_ASSERT(choices.size() == titles.size());
    QList<StorageValueOption> options;
    for (qsizetype i = 0; i < choices.size(); ++i)
        options << StorageValueOption{titles.value(i), choices[i]};
    return options;
}

} // namespace

QString title() {
    return QStringLiteral("Storage");
}

QString subtitle() {
    return QStringLiteral("Manage how long items are kept and how much space Kestrova uses.");
}

QList<RetentionRow> retentionRows() {
    QList<RetentionRow> rows;
    // Each row keeps the address of its key, so retentionKey() has to return a reference that
    // outlives the rows.
    for (const StorageContentType type : StorageContentTypes::allCases())
        rows << RetentionRow{StorageContentTypes::title(type), &StorageContentTypes::retentionKey(type)};
    return rows;
}

QList<StorageValueOption> retentionOptions() {
    return titledChoices(SettingsKeys::retentionChoices,
                         {QStringLiteral("1 Day"), QStringLiteral("1 Week"), QStringLiteral("1 Month"),
                          QStringLiteral("1 Year"), QStringLiteral("Forever")});
}

const SettingKey<double> &storageBudgetSetting() {
    return SettingsKeys::storageBudgetMB;
}

QString storageBudgetTitle() {
    return QStringLiteral("Storage Budget");
}

QString storageBudgetSubtitle() {
    return QStringLiteral("Oldest unpinned items are removed when this limit is reached.");
}

QList<StorageValueOption> storageBudgetOptions() {
    return titledChoices(SettingsKeys::storageBudgetChoices,
                         {QStringLiteral("500 MB"), QStringLiteral("1 GB"), QStringLiteral("2 GB"),
                          QStringLiteral("5 GB"), QStringLiteral("No Limit")});
}

// The comparison is exact, so a stored value outside the list shows as the first option. An empty
// list also gives 0, which is then no valid index.
qsizetype selectedOptionIndex(const QList<StorageValueOption> &options, double value) {
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options[i].value == value)
            return i;
    }
    return 0;
}

// The titles serve as lookup keys for the page's labels, so they have to differ from each other.
QList<UsageRow> usageRows(const std::optional<StorageUsageFigures> &figures) {
    QList<UsageRow> rows;
    rows << UsageRow{QStringLiteral("Saved Items"),
                     figures ? QString::number(figures->itemCount) : QString()};
    rows << UsageRow{QStringLiteral("Total Size"),
                     figures ? formattedByteCount(figures->totalBytes) : QString()};
    for (const StorageContentType type : StorageContentTypes::allCases())
        rows << UsageRow{StorageContentTypes::title(type),
                         figures ? formattedByteCount(figures->bytes(type)) : QString()};
    return rows;
}

QList<DataRow> dataRows() {
    return {
        {DataAction::exportHistory, QStringLiteral("Export History"),
         QStringLiteral("Save your clipboard history as a JSON file."), QStringLiteral("Export..."), false},
        {DataAction::importHistory, QStringLiteral("Import History"),
         QStringLiteral("Add items from a Kestrova JSON export."), QStringLiteral("Import..."), false},
        {DataAction::clearHistory, QStringLiteral("Clear History"),
         QStringLiteral("Permanently delete all saved clipboard items."), QStringLiteral("Clear..."), true}};
}

QString proposedExportFileName(const QDateTime &now) {
    // Whole-number division drops the milliseconds: 1700000000999 becomes 1700000000. Two
    // proposals within the same second are therefore equal.
    return QStringLiteral("Kestrova_Export_%1.json").arg(now.toMSecsSinceEpoch() / 1000);
}

QString exportSucceededMessage(qint64 count) {
    return QStringLiteral("Exported %1 successfully.").arg(plural(count, QStringLiteral("item")));
}

QString importSucceededMessage(qint64 imported, qint64 skipped, qint64 leftOut) {
    // For 5, 1 and 0 this reads "Imported 5 items. Skipped 1 duplicate." and the sentence about
    // size is left off.
    QString message =
        QStringLiteral("Imported %1. Skipped %2.")
            .arg(plural(imported, QStringLiteral("item")), plural(skipped, QStringLiteral("duplicate")));
    // The size limit comes from the reader's own constant, so the text follows it.
    if (leftOut > 0)
        message += QStringLiteral(" Left out %1 larger than %2 MB.")
                       .arg(plural(leftOut, QStringLiteral("item")))
                       .arg(ExportFileReader::maximumItemBytes / (1024 * 1024));
    return message;
}

QString exportFailedMessage(const QString &description) {
    // The description is appended as it is, with no full stop added, so it has to end its own
    // sentence.
    return QStringLiteral("The export could not be completed: ") + description;
}

QString importFailedMessage(const QString &description) {
    return QStringLiteral("The import could not be completed: ") + description;
}

QString clearSucceededMessage() {
    return QStringLiteral("Clipboard history cleared.");
}

QString clearFailedMessage() {
    return QStringLiteral("Couldn't clear your history. Your items have been kept. Please try again.");
}

QString clearingNote() {
    return QStringLiteral("Clearing your history... Export, import and clearing are available again when it "
                          "is done.");
}

QString rebuildingNote() {
    return QStringLiteral("Removing the cleared history from the disk... Export, import and clearing are "
                          "available again when it is done.");
}

QString clearDialogTitle() {
    return QStringLiteral("Clear Clipboard History?");
}

QString clearDialogMessage() {
    return QStringLiteral("This permanently removes all saved clipboard items and cannot be undone.");
}

QString clearDialogConfirmText() {
    return QStringLiteral("Clear History");
}

QString clearDialogCancelText() {
    return QStringLiteral("Cancel");
}

QString operationAlertTitle() {
    return QStringLiteral("Kestrova");
}

QString operationAlertButtonText() {
    return QStringLiteral("OK");
}

QString exportProgressTitle() {
    return QStringLiteral("Exporting History...");
}

QString importProgressTitle() {
    return QStringLiteral("Importing History...");
}

QString exportProgressDetail(qint64 done, qint64 total) {
    // The fixed locale keeps the grouping English on every system, as in "1,500 of 12,000 items".
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("%1 of %2 items").arg(english.toString(done), english.toString(total));
}

QString importProgressDetail(qint64 bytesRead, qint64 totalBytes) {
    return QStringLiteral("%1 of %2 read").arg(formattedByteCount(bytesRead), formattedByteCount(totalBytes));
}

QString cancelButtonText() {
    return QStringLiteral("Cancel");
}

QString cancellingText() {
    return QStringLiteral("Cancelling...");
}

} // namespace StoragePageModel
