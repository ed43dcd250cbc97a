/*
 * Turns an UpdateAlert into a blocking message box and answers with firstButtonReturn plus the
 * chosen button's index. Download progress has its own dialog, opened by showProgress, updated by
 * setProgress and closed by hideProgress; while none exists, the last two do nothing. That dialog
 * deletes itself on close, and the QPointer then reads null instead of dangling.
 */
#include "platform/update/WidgetUpdateAlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

WidgetUpdateAlertPresenter::WidgetUpdateAlertPresenter() = default;

WidgetUpdateAlertPresenter::~WidgetUpdateAlertPresenter() {
    delete m_progress.data();
}

int WidgetUpdateAlertPresenter::runModal(const UpdateAlert &alert) {
    QMessageBox box;
    switch (alert.style) {
    case UpdateAlert::Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case UpdateAlert::Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case UpdateAlert::Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    // Markup in the alert's text is shown literally, not rendered.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QPushButton *> buttons;
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The first button is the default one, as in every alert of the application.
        const auto role = i == 0
                              ? QMessageBox::AcceptRole
                              : (i == alert.escapeButton ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        buttons.append(box.addButton(titles[i], role));
    }
    box.setDefaultButton(buttons.first());
    if (alert.escapeButton >= 0 && alert.escapeButton < buttons.size())
        box.setEscapeButton(buttons[alert.escapeButton]);
    box.exec();
    const qsizetype chosen = buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    // With two buttons and escapeButton at -1, this gives firstButtonReturn + 1.
    if (chosen < 0) // closed without a button: the escape button's answer, else the last button's
        return UpdateAlert::firstButtonReturn +
               int(alert.escapeButton >= 0 ? alert.escapeButton : buttons.size() - 1);
    return UpdateAlert::firstButtonReturn + int(chosen);
}

void WidgetUpdateAlertPresenter::showProgress(const QString &text, std::function<void()> onCancel) {
    hideProgress();
    auto *dialog = new QProgressDialog(text, QStringLiteral("Cancel"), 0, 0);
    dialog->setWindowTitle(QStringLiteral("Kestrova Update"));
    // Otherwise reaching the maximum would reset and hide the dialog before hideProgress is
    // called.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QProgressDialog::canceled, dialog, [onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
    });
    m_progress = dialog;
    dialog->show();
}

void WidgetUpdateAlertPresenter::setProgress(qint64 received, qint64 total) {
    if (!m_progress)
        return;
    // Without a known total the bar only shows activity; this also keeps zero out of the division
    // below.
    if (total < 1) {
        m_progress->setRange(0, 0);
        return;
    }
    // Per mille: the dialog counts in int.
    m_progress->setRange(0, 1000);
    // 512 of 2048 bytes gives 250; receiving more than total stays at 1000.
    m_progress->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
}

void WidgetUpdateAlertPresenter::hideProgress() {
    if (!m_progress)
        return;
    QProgressDialog *dialog = m_progress;
    m_progress.clear();
    // Closing a QProgressDialog emits canceled, so without this a hide from code would run
    // onCancel as if the user had cancelled.
    QObject::disconnect(dialog, &QProgressDialog::canceled, nullptr, nullptr);
    dialog->close();
}
