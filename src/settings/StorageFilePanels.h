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

// Qt's save and open dialogs over the user's documents folder (or home folder), showing JSON files
// only.
class FileDialogStorageFilePanels : public StorageFilePanels {
public:
    explicit FileDialogStorageFilePanels(QWidget *parent)
        : m_parent(parent) {}
    static QString jsonFilter() { return QStringLiteral("JSON files (*.json)"); }
    // Where both dialogs open: the documents folder, or the home folder when there is none.
    static QString startFolder(const QString &documents, const QString &home);

    std::optional<QString> chooseExportFile(const QString &proposedName) override;
    std::optional<QString> chooseImportFile() override;

private:
    QWidget *m_parent;
};
