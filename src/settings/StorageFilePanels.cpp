#include "settings/StorageFilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {
QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}
} // namespace

std::optional<QString> FileDialogStorageFilePanels::chooseExportFile(const QString &proposedName) {
    const QString path = QFileDialog::getSaveFileName(
        m_parent, QString(), QDir(documentsFolder()).filePath(proposedName), jsonFilter());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> FileDialogStorageFilePanels::chooseImportFile() {
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), documentsFolder(), jsonFilter());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
