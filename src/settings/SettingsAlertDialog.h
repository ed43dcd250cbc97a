#pragma once

#include <QDialog>
#include <QList>

class DashboardToolbarButton;
class ThemedLabel;

// A question or a message of the settings screen in a small dialog of the screen's colours: a
// title, a message and a row of buttons. Modal to its window and opened without a nested event
// loop; the owner learns of the answer through chosen() and dismissed(). Return presses the button
// that has the keyboard focus, else the first one that is not destructive, which has it at first.
class SettingsAlertDialog : public QDialog {
    Q_OBJECT

public:
    enum class Role { plain, cancel, destructive };
    struct Button {
        QString text;
        Role role = Role::plain;
    };

    explicit SettingsAlertDialog(QWidget *parent = nullptr);

    // Shows the dialog with this content, replacing what it showed before.
    void present(const QString &title, const QString &message, const QList<Button> &buttons);
    // Closes it without telling an answer (the owner withdrew the question).
    void withdraw();

    QString titleText() const;
    QString messageText() const;
    QList<DashboardToolbarButton *> buttons() const { return m_buttons; }
    // The button with this text; null when there is none.
    DashboardToolbarButton *button(const QString &text) const;

Q_SIGNALS:
    // A button was pressed: its position in the list given to present(). The dialog is closed.
    void chosen(int index);
    // Escape or the window's close button closed the dialog.
    void dismissed();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void choose(int index);

    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_message = nullptr;
    QWidget *m_buttonRow = nullptr;
    QList<DashboardToolbarButton *> m_buttons;
    // The first button that is not destructive: Return's answer while no button has the keyboard.
    DashboardToolbarButton *m_safe = nullptr;
    bool m_withdrawing = false;
};
