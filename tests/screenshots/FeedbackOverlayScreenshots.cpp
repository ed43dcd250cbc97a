// Renders the dashboard's feedback pills in the light and the dark scheme to PNG files under the
// build folder (build/ui-demo/): the deleted-items pill above a success message, and an error.

#include "dashboard/CopyConfirmationView.h"
#include "dashboard/DashboardFeedbackOverlay.h"
#include "support/FakeClock.h"
#include "support/FakeDesktopAppearance.h"
#include "support/ManualAnimationDriver.h"
#include "support/UiDemo.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/SurfaceWidget.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The dashboard's panel with a row of cards, so that the pills are seen over content.
class Panel : public QWidget {
protected:
    // Cards start at x = 24, 264 and 504 and are 216 wide, which leaves gaps of 24. The last one
    // ends at 720 in the 760 wide window, and all end at y = 214 of 260.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
        painter.fillRect(rect(), ThemePalette::panelBackground().resolved(scheme));
        const SurfaceShadowStyle style(12, ThemePalette::surfaceOutline(), true);
        for (int i = 0; i < 3; ++i) {
            const QRectF card(24 + i * 240, 24, 216, 190);
            // The order matters: the fill covers the part of the shadow that lies under the card,
            // and the outline comes last so that the fill does not hide its inner half.
            style.paintShadows(painter, card, scheme);
            painter.fillPath(style.shape().path(card),
                             ThemePalette::cardPreviewBackground().resolved(scheme));
            style.paintOutline(painter, card, scheme);
        }
    }
};

// Each call builds its own fakes, window and overlay, so no message or count carries over to the
// next picture. The callback runs once the window is shown.
QImage renderDemo(ColorScheme scheme, const std::function<void(DashboardFeedbackOverlay &)> &setUp) {
    ManualAnimationDriver animations;
    FakeClock clock;
    Panel window;
    ThemeEnvironment::setForcedColorScheme(&window, scheme);
    window.resize(760, 260);
    // Declared after the window and the clock it is given, so it is destroyed before both.
    DashboardFeedbackOverlay overlay(&window, &clock);
    window.show();
    setUp(overlay);
    // Animation time is moved by hand. Without this second the picture would show the pills as
    // they are at the start of their animation.
    animations.advanceBy(1s);
    return UiDemo::render(window);
}

TEST(FeedbackOverlayScreenshots, RendersTheLightAndDarkLooksToPngFiles) {
    SharedDesktopAppearanceGuard appearance;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        UiDemo::save(renderDemo(scheme,
                                [](DashboardFeedbackOverlay &overlay) {
                                    // The count and the message are both set, which gives two
                                    // pills in one picture.
                                    overlay.setDeletedCount(3);
                                    overlay.setMessage(DashboardFeedbackOverlay::Message{
                                        QStringLiteral("Copied to clipboard"), false, QUuid::createUuid()});
                                }),
                     QStringLiteral("dashboard-feedback"), scheme);
        UiDemo::save(renderDemo(scheme,
                                [](DashboardFeedbackOverlay &overlay) {
                                    // The flag is true here and false for the success message. No
                                    // deleted count is set, so the error stands alone.
                                    overlay.setMessage(DashboardFeedbackOverlay::Message{
                                        QStringLiteral("Couldn't copy. Use Try again in Item Details."), true,
                                        QUuid::createUuid()});
                                }),
                     QStringLiteral("dashboard-feedback-error"), scheme);
    }
}

} // namespace
