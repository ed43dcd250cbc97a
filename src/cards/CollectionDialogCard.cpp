/*
 * Lays out and paints a fixed-width card and routes its close and default actions to virtual
 * methods that a subclass supplies or extends. The constructor stacks a content column, a divider
 * and a footer; the subclass then fills the column through contentLayout and sets up the footer
 * button with setPrimaryButton. The close button and Escape both end in closeAction, Return and
 * Enter in defaultAction, whereas clicks on the primary button are left for the subclass to
 * connect. The height follows the content: layout requests and showing the card lead to fitHeight.
 */
#include "cards/CollectionDialogCard.h"

#include "ui/DashboardToolbarButton.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/SurfaceShape.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// The widgets here look the scheme up while painting, so a repaint is enough to pick up a changed
// one.
ColorScheme schemeOf(const QWidget *widget) {
    return ThemeEnvironment::shared().colorScheme(widget);
}

// The dialog's glyph in an outlined rounded box.
class IconBox : public QWidget {
public:
    explicit IconBox(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(CollectionDialogCard::iconBoxSize, CollectionDialogCard::iconBoxSize);
    }
    QString glyph;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = schemeOf(this);
        painter.setPen(QPen(ThemePalette::border().resolved(scheme), 1));
        painter.drawPath(SurfaceShape::roundedRectangle(8).path(QRectF(rect()), 0.5));
        // The offset (36 - 20) / 2 = 8 centres the 20-wide glyph in the box; a different
        // iconBoxSize needs a new offset here.
        const QRectF glyphRect(QPointF(8, 8), QSizeF(20, 20));
        TintedGlyph::paint(painter, glyphRect, glyph, ThemePalette::primaryText().resolved(scheme));
    }
};

// The small cross in the header's corner: its whole square takes the click.
class CloseButton : public PressFeedbackButton {
public:
    explicit CloseButton(QWidget *parent)
        : PressFeedbackButton(parent) {
        setFixedSize(CollectionDialogCard::closeButtonSize, CollectionDialogCard::closeButtonSize);
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close"));
        setFocusPolicy(Qt::TabFocus);
        PointingCursorModifier::apply(this);
    }

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override {
        const QRectF glyph(rect.center() - QPointF(6, 6), QSizeF(12, 12));
        TintedGlyph::paint(painter, glyph, QStringLiteral("Xmark"),
                           ThemePalette::primaryText().resolved(schemeOf(this)));
    }
};

// A full-width line of one colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Clear of the card's border at both ends.
        painter.fillRect(rect().adjusted(1, 0, -1, 0),
                         ThemePalette::hoverHighlight().resolved(schemeOf(this)));
    }
};

} // namespace

CollectionDialogCard::CollectionDialogCard(const QString &iconGlyph, const QMargins &contentMargins,
                                           QWidget *parent)
    : QWidget(parent) {
    setFixedWidth(cardWidth);
    setFocusPolicy(Qt::StrongFocus);
    // Nothing fills the widget's rectangle beforehand; paintEvent fills just the rounded shape, so
    // the corners outside it show what lies behind the card.
    setAttribute(Qt::WA_NoSystemBackground);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *column = new QWidget(this);
    m_content = new QVBoxLayout(column);
    m_content->setContentsMargins(contentMargins);
    m_content->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    auto *icon = new IconBox(column);
    icon->glyph = iconGlyph;
    m_iconBox = icon;
    m_close = new CloseButton(column);
    // The header file knows m_close as a plain QWidget, since CloseButton is local to this source
    // file, so it is cast back to reach clicked. Calling closeAction from the lambda dispatches
    // virtually, so a subclass override runs.
    connect(static_cast<CloseButton *>(m_close), &QAbstractButton::clicked, this, [this] { closeAction(); });
    header->addWidget(m_iconBox, 0, Qt::AlignTop);
    header->addStretch(1);
    header->addWidget(m_close, 0, Qt::AlignTop);
    // The header goes in first, so whatever a subclass adds to the column lands below it.
    m_content->addLayout(header);
    outer->addWidget(column);

    outer->addWidget(new Divider(this));

    auto *footer = new QWidget(this);
    footer->setFixedHeight(footerHeight);
    auto *footerRow = new QHBoxLayout(footer);
    // The button's shadow and outline lie outside its rounded shape, inside the widget.
    m_primary = new DashboardToolbarButton(QString(), DashboardToolbarButtonStyle::standard(), footer);
    QFont buttonFont = m_primary->font();
    buttonFont.setPixelSize(14);
    buttonFont.setWeight(QFont::Medium);
    m_primary->setFont(buttonFont);
    m_primary->setFocusPolicy(Qt::StrongFocus);
    m_primaryOpacity = new QGraphicsOpacityEffect(m_primary);
    m_primaryOpacity->setOpacity(1.0);
    // The effect is switched on only while the button is disabled, so an enabled button is painted
    // directly instead of through an offscreen picture.
    m_primaryOpacity->setEnabled(false);
    m_primary->setGraphicsEffect(m_primaryOpacity);
    // The button's outline and shadow lie outside its rounded shape, inside the widget: the shape
    // itself keeps the 20-point inset.
    const QMargins outsets = ShapeSurfaceShadowStyle::outsets(true);
    // The right margin gives up the part the widget itself reserves: with a right outset of 4, for
    // example, the margin is 16 and the visible shape still ends 16 + 4 = 20 from the card's edge.
    footerRow->setContentsMargins(20, 0, 20 - outsets.right(), 0);
    footerRow->setSpacing(0);
    footerRow->addStretch(1);
    footerRow->addWidget(m_primary, 0, Qt::AlignVCenter);
    outer->addWidget(footer);

    // Announcements are read from a label nobody sees.
    m_announcement = new QLabel(this);
    m_announcement->setFixedSize(0, 0);
    m_announcement->setAccessibleName(QString());
}

void CollectionDialogCard::setPrimaryButton(const QString &title, bool enabled) {
    m_primary->setText(title);
    m_primary->setToolTip(QString());
    m_primary->setEnabled(enabled);
    m_primaryOpacity->setOpacity(enabled ? 1.0 : disabledOpacity);
    m_primaryOpacity->setEnabled(!enabled);
    // A new title can change the button's width; this makes the footer row measure it again.
    m_primary->updateGeometry();
}

qreal CollectionDialogCard::primaryButtonOpacity() const {
    return m_primaryOpacity->isEnabled() ? m_primaryOpacity->opacity() : 1.0;
}

QString CollectionDialogCard::lastAnnouncement() const {
    return m_announcement->accessibleName();
}

void CollectionDialogCard::announce(const QString &text) {
    // The text is stored even when no assistive technology is active, so lastAnnouncement()
    // reports it either way.
    m_announcement->setAccessibleName(text);
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent nameChanged(m_announcement, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(m_announcement, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

int CollectionDialogCard::fittingHeight() const {
    // A wrapping label's height depends on its width, so the plain size hint is not enough once
    // the layout holds one. A content column that needs 300 at this width, for instance, gives 300
    // + 1 + 63 = 364.
    QLayout *outer = layout();
    return outer->hasHeightForWidth() ? outer->totalHeightForWidth(cardWidth)
                                      : outer->totalSizeHint().height();
}

void CollectionDialogCard::fitHeight() {
    const int height = fittingHeight();
    if (height != this->height())
        resize(cardWidth, height);
}

bool CollectionDialogCard::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // The card is as high as its content at its fixed width: an error line that appears or
    // wraps makes it grow.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitHeight();
    return handled;
}

void CollectionDialogCard::closeAction() {
    Q_EMIT closeRequested();
}

void CollectionDialogCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = schemeOf(this);
    const QRectF bounds(rect());
    const SurfaceShape shape = SurfaceShape::roundedRectangle(cornerRadius);
    painter.fillPath(shape.path(bounds), ThemePalette::panelBackground().resolved(scheme));
    painter.setPen(QPen(ThemePalette::border().resolved(scheme), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.path(bounds, 0.5));
}

void CollectionDialogCard::keyPressEvent(QKeyEvent *event) {
    // Keys get here when the card has the focus or a focused child leaves them unhandled. The
    // handled ones return without the base call, which would let them travel on to the parent.
    // Return is not checked against the primary button's enabled state, so a refusal has to come
    // from what defaultAction calls.
    switch (event->key()) {
    case Qt::Key_Escape:
        closeAction();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        defaultAction();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
