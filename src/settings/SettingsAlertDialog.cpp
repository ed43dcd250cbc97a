/*
 * Asks a question in one reusable dialog and reports the outcome by signal. present() swaps in the
 * texts and buttons, opens the dialog and returns at once. A click then goes through choose() to
 * chosen(), Escape or the close button goes through reject() to dismissed(), and withdraw() closes
 * with neither. While one of these closes is under way m_withdrawing is set, and a reject()
 * arriving during it returns without a second report.
 */
#include "settings/SettingsAlertDialog.h"

#include "settings/SettingsRows.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int dialogWidth = 420;

} // namespace

SettingsAlertDialog::SettingsAlertDialog(QWidget *parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(dialogWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(8);
    m_title = SettingsRows::text(QString(), ThemePalette::primaryText(), 15, true, this);
    column->addWidget(m_title);
    m_message = SettingsRows::text(QString(), ThemePalette::secondaryText(), 13, true, this);
    column->addWidget(m_message);
    column->addSpacing(12);
    m_buttonRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // This stretch stays when present() changes the buttons and keeps them at the row's trailing
    // end.
    row->addStretch(1);
    column->addWidget(m_buttonRow);
    connect(&ThemeEnvironment::shared(), &ThemeEnvironment::colorSchemeChanged, this,
            qOverload<>(&QWidget::update));
}

QString SettingsAlertDialog::titleText() const {
    return m_title->text();
}

QString SettingsAlertDialog::messageText() const {
    return m_message->text();
}

DashboardToolbarButton *SettingsAlertDialog::button(const QString &text) const {
    for (DashboardToolbarButton *button : m_buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void SettingsAlertDialog::present(const QString &title, const QString &message,
                                  const QList<Button> &buttons) {
    setWindowTitle(title);
    setAccessibleName(title);
    setAccessibleDescription(message);
    m_title->setText(title);
    m_message->setText(message);
    // An empty message is hidden so that the layout reserves no line for it.
    m_message->setVisible(!message.isEmpty());

    auto *row = static_cast<QHBoxLayout *>(m_buttonRow->layout());
    for (DashboardToolbarButton *old : std::as_const(m_buttons)) {
        row->removeWidget(old);
        old->hide();
        // present() may be called from a handler of chosen(), inside the click of one of these
        // buttons, so deletion waits for the event loop.
        old->deleteLater();
    }
    m_buttons.clear();
    m_safe = nullptr;
    for (int i = 0; i < buttons.size(); ++i) {
        const bool destructive = buttons[i].role == Role::destructive;
        auto *button = new DashboardToolbarButton(
            buttons[i].text,
            DashboardToolbarButtonStyle::standard(DashboardToolbarButtonStyle::textPadding, destructive),
            m_buttonRow);
        QFont font = button->font();
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        button->setAccessibleName(buttons[i].text);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        row->addWidget(button);
        m_buttons.append(button);
        // Given a destructive button and then a cancel button, position 0 is passed over and
        // position 1 becomes m_safe. If all are destructive, the first is taken after the loop; an
        // empty list leaves it null.
        if (!m_safe && !destructive)
            m_safe = button;
    }
    if (!m_safe && !m_buttons.isEmpty())
        m_safe = m_buttons.first();

    m_withdrawing = false;
    // The dialog is reused, so its height has to follow the new message.
    adjustSize();
    open(); // no nested event loop
    // Focus is set after open(), because showing a dialog may itself give the focus to another
    // widget.
    if (m_safe)
        m_safe->setFocus(Qt::OtherFocusReason);
}

void SettingsAlertDialog::withdraw() {
    if (!isVisible())
        return;
    m_withdrawing = true;
    // The base class is called directly, so QDialog's own rejected and finished signals still go
    // out but dismissed() does not.
    QDialog::reject();
    m_withdrawing = false;
}

void SettingsAlertDialog::choose(int index) {
    // Closed first, so that what the answer changes finds the dialog gone.
    m_withdrawing = true;
    QDialog::accept();
    m_withdrawing = false;
    // Nothing touches the dialog after the signal, so a handler may present() the next question
    // from here.
    Q_EMIT chosen(index);
}

void SettingsAlertDialog::reject() {
    if (m_withdrawing)
        return;
    m_withdrawing = true;
    QDialog::reject();
    m_withdrawing = false;
    Q_EMIT dismissed();
}

void SettingsAlertDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        DashboardToolbarButton *pressed = m_safe;
        for (DashboardToolbarButton *button : std::as_const(m_buttons)) {
            // Focus outranks m_safe: Return presses a destructive button once the user has moved
            // the focus to it.
            if (button->hasFocus())
                pressed = button;
        }
        if (pressed) {
            pressed->click();
            return;
        }
    }
    // Other keys go on to QDialog, which turns Escape into a call of reject().
    QDialog::keyPressEvent(event);
}

void SettingsAlertDialog::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(
        rect(), ThemePalette::panelBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}
