#pragma once

#include "platform/update/UpdateAlertPresenter.h"

#include <QPointer>

class QProgressDialog;

// The update layer's alerts as message boxes and its download window as a progress dialog.
class WidgetUpdateAlertPresenter : public UpdateAlertPresenter {
public:
    WidgetUpdateAlertPresenter();
    ~WidgetUpdateAlertPresenter() override;

    int runModal(const UpdateAlert &alert) override;
    void showProgress(const QString &text, std::function<void()> onCancel) override;
    void setProgress(qint64 received, qint64 total) override;
    void hideProgress() override;

private:
    QPointer<QProgressDialog> m_progress;
};
