#include "settings/StorageFilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString documentsFolder() {
    return FileDialogStorageFilePanels::startFolder(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath());
}
} // namespace

QString FileDialogStorageFilePanels::startFolder(const QString &documents, const QString &home) {
    // A dialog given a folder that does not exist starts in the process's working directory.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : home;
}

std::optional<QString> FileDialogStorageFilePanels::chooseExportFile(const QString &proposedName) {
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(jsonFilter());
    // A name typed without its extension still makes a file the import dialog lists.
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setDirectory(documentsFolder());
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> FileDialogStorageFilePanels::chooseImportFile() {
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), documentsFolder(), jsonFilter());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
