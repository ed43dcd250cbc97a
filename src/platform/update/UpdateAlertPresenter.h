#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A modal question of the update layer: a message, an explanation and its buttons in order.
struct UpdateAlert {
    enum class Style { informational, warning, critical };

    // The answer for the first button; the second is one more, and so on.
    static constexpr int firstButtonReturn = 1000;

    Style style = Style::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons;
    // The button that Escape picks, or -1 for none.
    int escapeButton = -1;
};

// Where the update layer's alerts and its download progress are shown. Narrow so that tests
// answer alerts by script.
class UpdateAlertPresenter {
public:
    virtual ~UpdateAlertPresenter();

    // Shows the alert modally and answers firstButtonReturn + the index of the button chosen.
    virtual int runModal(const UpdateAlert &alert) = 0;

    // The download window: a text, the progress and a Cancel button that runs onCancel.
    virtual void showProgress(const QString &text, std::function<void()> onCancel) = 0;
    // Bytes received of the total; a total below 1 means unknown.
    virtual void setProgress(qint64 received, qint64 total) = 0;
    virtual void hideProgress() = 0;
};
