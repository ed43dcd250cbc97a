#pragma once

#include "settings/OperationProgress.h"
#include "settings/StorageFilePanels.h"

#include <QStringList>

#include <functional>
#include <optional>

// File panels that answer what the test set, at once, and note the names they proposed.
class FakeStorageFilePanels : public StorageFilePanels {
public:
    std::optional<QString> chooseExportFile(const QString &proposedName) override {
        proposed << proposedName;
        ++exportQuestions;
        return exportPath;
    }
    std::optional<QString> chooseImportFile() override {
        ++importQuestions;
        return importPath;
    }

    std::optional<QString> exportPath;
    std::optional<QString> importPath;
    QStringList proposed;
    int exportQuestions = 0;
    int importQuestions = 0;
};

// A progress display that shows nothing: it notes what it was told and lets the test cancel.
class FakeOperationProgress : public OperationProgress {
public:
    void begin(const QString &title, std::function<void()> cancel) override {
        titles << title;
        onCancel = std::move(cancel);
        showing = true;
        if (onBegin)
            onBegin();
    }
    void update(double fraction, const QString &detail) override {
        lastFraction = fraction;
        lastDetail = detail;
    }
    void end() override { showing = false; }
    // As the user's Cancel: asks once.
    void cancel() {
        if (auto asked = std::exchange(onCancel, nullptr))
            asked();
    }

    QStringList titles;
    // Runs when an operation shows its progress, before its work starts.
    std::function<void()> onBegin;
    std::function<void()> onCancel;
    bool showing = false;
    double lastFraction = -1;
    QString lastDetail;
};
