#pragma once

#include "settings/OperationProgress.h"

#include <QDialog>

class DashboardToolbarButton;
class OperationProgressBar;
class ThemedTextLine;

// The progress dialog of an export or an import: a title, a bar, a line of detail and Cancel.
// Modal to its window, opened without a nested event loop. Escape and closing the window ask to
// cancel as Cancel does; the dialog closes only when the operation ends.
class OperationProgressDialog : public QDialog, public OperationProgress {
    Q_OBJECT

public:
    explicit OperationProgressDialog(QWidget *parent = nullptr);

    void begin(const QString &title, std::function<void()> onCancel) override;
    void update(double fraction, const QString &detail) override;
    void end() override;

    QString titleText() const;
    QString detailText() const;
    double fraction() const;
    DashboardToolbarButton *cancelButton() const { return m_cancel; }

protected:
    void reject() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void requestCancel();

    ThemedTextLine *m_title = nullptr;
    OperationProgressBar *m_bar = nullptr;
    ThemedTextLine *m_detail = nullptr;
    DashboardToolbarButton *m_cancel = nullptr;
    std::function<void()> m_onCancel;
    bool m_ending = false;
};
