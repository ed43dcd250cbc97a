#pragma once

#include "settings/SettingsPage.h"

#include <QList>

class SettingsOptionCard;
class SettingsSwitch;
class SettingsTextButton;
class ThemedLabel;

// The Clipboard tab: saving copies at once or after a question, skipping duplicates, and which
// content types are captured; while copies wait for a question, whether its notifications can
// reach the user.
class ClipboardSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit ClipboardSettingsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    SettingsOptionCard *saveAutomaticallyCard() const { return m_saveAutomatically; }
    SettingsOptionCard *askBeforeSavingCard() const { return m_askBeforeSaving; }
    QWidget *notificationBlock() const { return m_notificationBlock; }
    ThemedLabel *notificationStatusLabel() const { return m_statusText; }
    ThemedLabel *notificationErrorLabel() const { return m_errorText; }
    SettingsTextButton *notificationButton() const { return m_statusButton; }
    SettingsSwitch *avoidDuplicatesSwitch() const { return m_avoidDuplicates; }
    // Text, Links, Code, Images, Files, Colors.
    const QList<SettingsSwitch *> &captureTypeSwitches() const { return m_typeSwitches; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNotificationStatus();

    SettingsOptionCard *m_saveAutomatically = nullptr;
    SettingsOptionCard *m_askBeforeSaving = nullptr;
    QWidget *m_notificationBlock = nullptr;
    ThemedLabel *m_statusText = nullptr;
    ThemedLabel *m_errorText = nullptr;
    SettingsTextButton *m_statusButton = nullptr;
    SettingsSwitch *m_avoidDuplicates = nullptr;
    QList<SettingsSwitch *> m_typeSwitches;
};
