/*
 * Draws three update buttons in one window and returns the picture together with the highlight
 * progress of two of them. Time comes from fake clocks and an animation driver moved by hand, so
 * the sweep stops at a chosen point. The order is fixed: force the scheme, build the rows, show
 * and activate the window, send the hover, advance the clock, then the animation, and only then
 * read the progress and render.
 */
#include "screenshots/UpdateButtonPicture.h"

#include "dashboard/DashboardUpdateButton.h"
#include "support/FakeClock.h"
#include "support/ManualAnimationDriver.h"
#include "support/UiDemo.h"
#include "ui/DashboardSurface.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(
            rect(), ThemePalette::windowBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

// The new label has no parent yet, so the scheme is asked of scope, the window it will end up in.
// The colour is resolved once, here, so the window's scheme must be forced before this is called.
QLabel *caption(const QString &text, QWidget *scope) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     ThemePalette::secondaryText().resolved(ThemeEnvironment::shared().colorScheme(scope)));
    label->setPalette(palette);
    return label;
}

// One top-bar row: a toolbar button, room, and the update pill at the trailing end.
QHBoxLayout *topBar(const QString &label, DashboardUpdateButton *button, QWidget *scope) {
    // The row and its widgets have no parent at first; addLayout on the panel's layout later makes
    // the widgets children of the panel, which then deletes them.
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new DashboardToolbarButton(QStringLiteral("Select")));
    row->addSpacing(8);
    row->addWidget(caption(label, scope));
    row->addStretch();
    row->addWidget(button);
    return row;
}

} // namespace

UpdateButtonPicture renderUpdateButtons(ColorScheme scheme) {
    // Both clocks are declared before the window and so are destroyed after it, because the
    // buttons in it were given pointers to them.
    FakeClock clock;
    FakeClock stillClock; // never advanced: its buttons keep the highlight out of sight
    ManualAnimationDriver animations;
    Backdrop window;
    ThemeEnvironment::setForcedColorScheme(&window, scheme);
    auto *outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new DashboardSurface;
    panel->setBackground(ThemePalette::panelBackground());
    outer->addWidget(panel);
    auto *content = new QVBoxLayout(panel);
    content->setContentsMargins(16, 14, 16, 14);
    content->setSpacing(12);

    const AvailableAppUpdate update{QStringLiteral("2.4"), QStringLiteral("310")};
    auto *resting = new DashboardUpdateButton(update, {}, nullptr, &stillClock);
    auto *hovered = new DashboardUpdateButton(update, {}, nullptr, &stillClock);
    auto *sweeping = new DashboardUpdateButton(update, {}, nullptr, &clock);
    content->addLayout(topBar(QStringLiteral("At rest"), resting, &window));
    content->addLayout(topBar(QStringLiteral("Hovered"), hovered, &window));
    content->addLayout(topBar(QStringLiteral("Highlight half way across"), sweeping, &window));

    window.resize(420, 170);
    window.show();
    window.activateWindow();
    UpdateButtonPicture picture;
    // The result is handed to the caller and not checked here, since the sweep is timed from
    // activation.
    picture.activated = QTest::qWaitForWindowActive(&window);
    // The event is sent straight to the button, so the real pointer's position does not matter.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(hovered, &enter);
    // The first sweep starts 1.8 s after activation and crosses the word in 1.8 s.
    clock.advance(1800ms);
    // The clock goes first, so that the sweep has begun before the animation moves; 900 ms is then
    // half of its 1.8 s.
    animations.advanceBy(900ms);
    picture.sweepingProgress = sweeping->highlightProgress();
    picture.restingProgress = resting->highlightProgress();
    picture.image = UiDemo::render(window);
    return picture;
}
