/*
 * Checks that the modal update alert returns the place of the chosen button, counted from
 * firstButtonReturn. An answer is scheduled before each blocking runModal() call, and the alert's
 * own event loop carries it out.
 */
#include "platform/update/WidgetUpdateAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the next modal message box by clicking the button with this title, or by Escape.
void answerNextBox(const QString &title) {
    // The zero timer fires only once an event loop runs, which is inside runModal(), when the box
    // is already the active modal widget.
    QTimer::singleShot(0, [title] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        if (title.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton *button : box->buttons())
            if (button->text() == title)
                button->click();
    });
}

TEST(WidgetUpdateAlertPresenterTest, AnswersTheChosenButtonsPlaceInTheAlert) {
    WidgetUpdateAlertPresenter presenter;
    UpdateAlert alert;
    alert.messageText = QStringLiteral("The update download was interrupted.");
    alert.buttons = {QStringLiteral("Retry"), QStringLiteral("Cancel Update")};
    // An index into buttons: Escape counts as "Cancel Update" and returns firstButtonReturn + 1.
    alert.escapeButton = 1;
    const struct {
        const char *title; // empty: Escape
        int expected;
    } cases[] = {
        {"Retry", UpdateAlert::firstButtonReturn},
        {"Cancel Update", UpdateAlert::firstButtonReturn + 1},
        {"", UpdateAlert::firstButtonReturn + 1},
    };
    for (const auto &c : cases) {
        answerNextBox(QString::fromUtf8(c.title));
        EXPECT_EQ(presenter.runModal(alert), c.expected) << c.title;
    }
}

} // namespace
