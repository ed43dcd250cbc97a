/*
 * Builds the failure banner as three stacked rows: the title with its dismiss button, the wrapped
 * message, and the settings and close buttons. Clicks go to the callbacks handed over at
 * construction or through setOpenSettings. The message can be replaced in place, but a screen
 * reader is told about an alert only when announce() is called, so a caller sets the text first
 * and announces afterwards.
 */
#include "fastpaste/HUDOperationFeedback.h"

#include "ui/DashboardToolbarButton.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"
#include "ui/ThemedTextLine.h"
#include "ui/TintedGlyph.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QString title = QStringLiteral("Couldn't complete the action");

// The xmark: only its glyph, in the banner's text colour.
class DismissButton : public PressFeedbackButton {
public:
    explicit DismissButton(QWidget *parent)
        : PressFeedbackButton(parent) {
        setFixedSize(24, 24);
    }

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override {
        // The offset of 7 is half the glyph's 14, which centres it: in a 24 × 24 rectangle it
        // covers 5 to 19 on both axes. The colour is resolved at each paint, so a repaint after a
        // scheme change picks up the new one.
        TintedGlyph::paint(
            painter, QRectF(rect.center() - QPointF(7, 7), QSizeF(14, 14)), QStringLiteral("Xmark"),
            ThemePalette::primaryText().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

// The panel's raised push button, drawn in the palette of either scheme.
QAbstractButton *pushButton(const QString &text, QFont::Weight weight, QWidget *parent) {
    // The parent owns the button, so callers keep a plain pointer and never delete it.
    auto *button = new DashboardToolbarButton(text, DashboardToolbarButtonStyle::standard(), parent);
    QFont font = button->font();
    font.setPixelSize(13);
    font.setWeight(weight);
    button->setFont(font);
    return button;
}

} // namespace

HUDOperationFeedback::HUDOperationFeedback(const QString &message, std::function<void()> onDismiss,
                                           std::function<void()> onClose,
                                           std::optional<std::function<void()>> onOpenSettings,
                                           QWidget *parent)
    : SurfaceWidget(parent)
    , m_message(message)
    , m_onDismiss(std::move(onDismiss))
    , m_onClose(std::move(onClose)) {
    setSurfaceStyle(SurfaceShadowStyle(cornerRadius, ThemePalette::surfaceOutline(), true));
    setBackground(ThemePalette::groupedSectionBackground());
    setAccessibleName(title);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 16);

    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    // The stretch of 1 gives the title the spare width and holds the dismiss button at the right
    // edge.
    top->addWidget(new ThemedTextLine(title, ThemePalette::primaryText(), 13, QFont::Medium, this), 1);
    top->addSpacing(8);
    m_dismiss = new DismissButton(this);
    m_dismiss->setToolTip(QStringLiteral("Dismiss message"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss message"));
    PointingCursorModifier::apply(m_dismiss);
    // The callback is looked up at click time and may be empty; calling an empty std::function
    // would throw. Having this as context ends the connection along with the banner.
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    top->addWidget(m_dismiss);
    column->addLayout(top);

    // Plain text, wrapped onto as many lines as it takes.
    m_messageLabel = new ThemedLabel(message, ThemePalette::primaryText(), 13, QFont::Medium, this);
    // Wrapping makes the label's height depend on its width, which cardHeightForWidth has to take
    // into account.
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAccessibleName(message);
    column->addWidget(m_messageLabel);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // The button is created even without a settings action, so that setOpenSettings can show it
    // later without rebuilding the row.
    m_openSettings = pushButton(QStringLiteral("Open Accessibility Settings"), QFont::Normal, this);
    connect(m_openSettings, &QAbstractButton::clicked, this, [this] {
        // Two tests, because the optional may hold a function that is itself empty.
        if (m_onOpenSettings && *m_onOpenSettings)
            (*m_onOpenSettings)();
    });
    bottom->addWidget(m_openSettings);
    // The stretch keeps the close button at the right edge even while the settings button is
    // hidden.
    bottom->addStretch(1);
    m_close = pushButton(QStringLiteral("Close Fast Paste"), QFont::Medium, this);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    bottom->addWidget(m_close);
    column->addLayout(bottom);

    // This comes after the buttons are built because setOpenSettings dereferences m_openSettings.
    setOpenSettings(std::move(onOpenSettings));
}

void HUDOperationFeedback::setMessage(const QString &message) {
    // An unchanged text costs no new layout pass.
    if (message == m_message)
        return;
    m_message = message;
    m_messageLabel->setText(message);
    m_messageLabel->setAccessibleName(message);
    // A new text may wrap onto a different number of lines, so the parent layout is told to ask
    // for the size again.
    updateGeometry();
}

void HUDOperationFeedback::setOpenSettings(std::optional<std::function<void()>> onOpenSettings) {
    m_onOpenSettings = std::move(onOpenSettings);
    m_openSettings->setVisible(m_onOpenSettings.has_value());
}

QAbstractButton *HUDOperationFeedback::openSettingsButton() const {
    // The button object still exists while hidden; returning null keeps callers from treating it
    // as available.
    return m_onOpenSettings ? m_openSettings : nullptr;
}

void HUDOperationFeedback::announce() {
    // Qt has no announcement request of its own: screen readers are told that an alert appeared
    // and that the message element's name (its text) changed, which they read out.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    QAccessibleEvent nameChange(m_messageLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChange);
    // Emitted whether or not an assistive technology is listening.
    Q_EMIT announced(m_message);
}

int HUDOperationFeedback::cardHeightForWidth(int cardWidth) const {
    const QMargins margins = reservedMargins();
    // The layout measures the whole widget, so the margins are added to the width and taken off
    // the resulting height. With margins of 10 on each side, a 300 wide card is measured at 320,
    // and a total height of 140 means a card of 120.
    const int width = cardWidth + margins.left() + margins.right();
    return layout()->totalHeightForWidth(width) - margins.top() - margins.bottom();
}
