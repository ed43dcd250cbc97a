/*
 * Lays out sample buttons, cards and colour dots in one window and returns it as an image in the
 * scheme asked for. Painted widgets look up their scheme while painting, but label colours are
 * resolved as soon as a label is made, so the scheme is forced on the window before anything is
 * built. The hover is sent after the window is shown, and its fade is moved on by hand before the
 * render.
 */
#include "screenshots/VisualFoundationPicture.h"

#include "support/ManualAnimationDriver.h"
#include "support/UiDemo.h"
#include "ui/DashboardSurface.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A plain background in one palette colour.
class Backdrop : public QWidget {
public:
    explicit Backdrop(ThemeColor color)
        : m_color(std::move(color)) {}

protected:
    // The colour is resolved at each painting, so the scheme forced on the window after
    // construction still counts.
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), m_color.resolved(ThemeEnvironment::shared().colorScheme(this)));
    }

private:
    ThemeColor m_color;
};

// The nine collection colours as dots.
class Swatches : public QWidget {
public:
    // Nine slots of 22 pixels make a width of 198. The loop in paintEvent draws however many
    // choices it gets, so a tenth would start at x = 198 and be clipped; the factor has to follow
    // the list.
    Swatches() { setFixedSize(9 * 22, 18); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
        int x = 0;
        for (const CollectionColorChoice &choice : collectionColorChoices()) {
            painter.setBrush(choice.color.resolved(scheme));
            painter.setPen(Qt::NoPen);
            // Each dot is 14 wide and starts 2 into its slot: the first spans 2 to 16, the second
            // 24 to 38, the ninth 178 to 192.
            painter.drawEllipse(QRectF(x + 2, 2, 14, 14));
            x += 22;
        }
    }
};

// The text is set as plain, so markup in it would be shown and not interpreted. The colour comes
// from the scheme of scope, as the label itself is not in a window yet.
QLabel *label(const QString &text, const ThemeColor &color, int pixelSize, QWidget *scope) {
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color.resolved(ThemeEnvironment::shared().colorScheme(scope)));
    l->setPalette(palette);
    return l;
}

// A selected card differs from an ordinary one only in its outline colour. The fixed size keeps
// the layouts from stretching it.
SurfaceWidget *card(const QString &title, bool selected, QWidget *scope) {
    auto *surface = new SurfaceWidget;
    surface->setSurfaceStyle(SurfaceShadowStyle(
        12, selected ? ThemePalette::selectedOutline() : ThemePalette::surfaceOutline(), true));
    surface->setBackground(ThemePalette::cardPreviewBackground());
    surface->setFixedSize(150, 110);
    auto *layout = new QVBoxLayout(surface);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(label(title, ThemePalette::codeText(), 13, scope));
    layout->addStretch();
    layout->addWidget(
        label(QStringLiteral("Mar 7, 2025 \u00B7 14:05"), ThemePalette::secondaryText(), 11, scope));
    return surface;
}

} // namespace

QImage renderVisualFoundation(ColorScheme scheme) {
    Backdrop window(ThemePalette::windowBackground());
    ThemeEnvironment::setForcedColorScheme(&window, scheme);
    auto *outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *panel = new DashboardSurface;
    panel->setBackground(ThemePalette::panelBackground());
    outer->addWidget(panel);
    auto *content = new QVBoxLayout(panel);
    content->setContentsMargins(16, 14, 16, 16);
    content->setSpacing(14);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    toolbar->addWidget(new DashboardToolbarButton(QStringLiteral("Select")));
    auto *hovered = new DashboardToolbarButton(QStringLiteral("Hovered"));
    toolbar->addWidget(hovered);
    // This style passes true as its second argument for the destructive look; the flat one below
    // passes false there and another false as the third.
    toolbar->addWidget(new DashboardToolbarButton(
        QStringLiteral("Delete"),
        DashboardToolbarButtonStyle::standard(DashboardToolbarButtonStyle::textPadding, true)));
    auto *disabled = new DashboardToolbarButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    toolbar->addWidget(disabled);
    toolbar->addWidget(new DashboardToolbarButton(
        QStringLiteral("Flat"),
        DashboardToolbarButtonStyle::standard(DashboardToolbarButtonStyle::textPadding, false, false)));
    toolbar->addStretch();
    content->addLayout(toolbar);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(14);
    cards->addWidget(card(QStringLiteral("A copied text"), false, &window));
    cards->addWidget(card(QStringLiteral("Selected card"), true, &window));
    cards->addStretch();
    content->addLayout(cards);
    content->addWidget(new Swatches);
    content->addStretch();

    window.resize(640, 280);
    window.show();
    // The hovered look, without a pointer, after its fade.
    ManualAnimationDriver animations;
    // The fade begins with this event, so the driver has to exist before it is sent and is
    // advanced only afterwards. Rendering without the advance would catch the button before its
    // hovered look is reached.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(hovered, &enter);
    animations.advanceBy(std::chrono::milliseconds(200));

    return UiDemo::render(window);
}
