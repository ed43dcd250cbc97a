/*
 * An alert is recorded before it is answered, so the answer function already finds it in the list.
 * The cancel callback is kept for the test to call and stays set after the progress is hidden.
 */
#include "support/FakeUpdateAlertPresenter.h"

int FakeUpdateAlertPresenter::runModal(const UpdateAlert &alert) {
    alerts.append(alert);
    return answer ? answer(alert) : UpdateAlert::firstButtonReturn;
}

void FakeUpdateAlertPresenter::showProgress(const QString &, std::function<void()> onCancel) {
    ++progressShown;
    progressVisible = true;
    cancelDownload = std::move(onCancel);
}

void FakeUpdateAlertPresenter::hideProgress() {
    ++progressHidden;
    progressVisible = false;
}

QStringList FakeUpdateAlertPresenter::messages() const {
    QStringList texts;
    for (const UpdateAlert &alert : alerts)
        texts << alert.messageText;
    return texts;
}

int FakeUpdateAlertPresenter::responseFor(const UpdateAlert &alert, const QString &title) {
    const qsizetype index = alert.buttons.indexOf(title);
    // An unknown title has index -1, which becomes 0: with buttons A and B, B gives
    // firstButtonReturn + 1 and C gives firstButtonReturn.
    return UpdateAlert::firstButtonReturn + int(std::max<qsizetype>(index, 0));
}
