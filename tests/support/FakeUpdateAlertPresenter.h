#pragma once

#include "platform/update/UpdateAlertPresenter.h"
#include "platform/update/UpdateFileHandoff.h"

#include <QList>

// Answers the update layer's alerts by script and records them, and what the download window did.
class FakeUpdateAlertPresenter : public UpdateAlertPresenter {
public:
    // Chooses the answer; without one, the first button.
    std::function<int(const UpdateAlert &)> answer;

    QList<UpdateAlert> alerts;
    int progressShown = 0;
    int progressHidden = 0;
    bool progressVisible = false;
    std::function<void()> cancelDownload;

    int runModal(const UpdateAlert &alert) override;
    void showProgress(const QString &text, std::function<void()> onCancel) override;
    void setProgress(qint64, qint64) override {}
    void hideProgress() override;

    // The message texts of the alerts shown, in order.
    QStringList messages() const;
    // The answer that picks the button with this title (the first button when there is none).
    static int responseFor(const UpdateAlert &alert, const QString &title);
};

// Records what the user was handed.
class FakeUpdateFileHandoff : public UpdateFileHandoff {
public:
    bool succeeds = true;
    QStringList opened;
    QStringList revealed;

    bool open(const QString &path) override {
        opened << path;
        return succeeds;
    }
    bool reveal(const QString &path) override {
        revealed << path;
        return succeeds;
    }
};
