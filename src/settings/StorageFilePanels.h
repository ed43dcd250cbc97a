#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// The file panels of export and import: Qt's file dialogs in the application, a fake in tests.
// Each answers the chosen path, or nothing when the user cancelled.
class StorageFilePanels {
public:
    virtual ~StorageFilePanels() = default;
    virtual std::optional<QString> chooseExportFile(const QString &proposedName) = 0;
    virtual std::optional<QString> chooseImportFile() = 0;
};

// Qt's save and open dialogs over the user's documents folder, showing JSON files only.
class FileDialogStorageFilePanels : public StorageFilePanels {
public:
    explicit FileDialogStorageFilePanels(QWidget *parent)
        : m_parent(parent) {}
    static QString jsonFilter() { return QStringLiteral("JSON files (*.json)"); }

    std::optional<QString> chooseExportFile(const QString &proposedName) override;
    std::optional<QString> chooseImportFile() override;

private:
    QWidget *m_parent;
};
