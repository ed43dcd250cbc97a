#pragma once

#include "app/PermissionSetupPageModel.h"

#include <QIcon>
#include <QWidget>

#include <optional>

class DashboardToolbarButton;
class PressFeedbackButton;
class QLabel;
class QScrollArea;
class QTimer;
class ThemedLabel;

// The drawn permission setup page: takes plain values, shows what PermissionSetupPageModel makes
// of them and reports the user's three actions. Paints its own window background and scrolls when
// its area is too short for the card.
class PermissionSetupPage : public QWidget {
    Q_OBJECT

public:
    // The icon shown above the title; the application's window icon when none is given.
    explicit PermissionSetupPage(const QIcon &icon = QIcon(), QWidget *parent = nullptr);

    void setInput(const PermissionSetupPageModel::Input &input);
    const PermissionSetupPageModel::Page &page() const { return m_page; }

    // The last text told to assistive technology, for as long as the page lives.
    QString lastAnnouncement() const { return m_lastAnnouncement; }

Q_SIGNALS:
    void primaryTriggered();
    void skipTriggered();
    void backTriggered();
    // A text told to assistive technology (the step's permission turned on).
    void announced(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The parts of the card, built once by the constructor.
    QWidget *buildStepHeader();
    QWidget *buildInfoBox();
    QWidget *buildPrimaryButton();
    QWidget *buildButtonRow();
    void apply(const PermissionSetupPageModel::Page &page);
    void announce(const QString &text);
    void triggerPrimary();
    void advanceSpinner();

    QScrollArea *m_scroll;
    QLabel *m_icon;
    ThemedLabel *m_title;
    ThemedLabel *m_subtitle;
    QWidget *m_stepHeader;
    ThemedLabel *m_stepName;
    ThemedLabel *m_stepCounter;
    QWidget *m_progressBar;
    QWidget *m_statusIcon;
    ThemedLabel *m_statusLine;
    ThemedLabel *m_instruction;
    ThemedLabel *m_footnote;
    ThemedLabel *m_error;
    QWidget *m_errorSpace;
    DashboardToolbarButton *m_primary;
    QWidget *m_primarySpace;
    PressFeedbackButton *m_back;
    PressFeedbackButton *m_skip;
    QLabel *m_announcer;
    QTimer *m_spinner;
    int m_spinnerFrame = 0;

    std::optional<PermissionSetupPageModel::Input> m_input;
    std::optional<PermissionSetupPageModel::Page> m_shown;
    PermissionSetupPageModel::Page m_page;
    QString m_lastAnnouncement;
};
