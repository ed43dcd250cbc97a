/*
 * Builds a search row from a glyph, a frameless line edit and a clear button, and paints the
 * shadows, fill, outline and optional focus ring around them. The widget is larger than the
 * visible field by the shadow outsets; the fixed height, the layout margins, fieldRect() and the
 * layout item all use that same value and have to stay in step. User edits and clicks on the clear
 * button leave through textEdited, while setText() only updates the line edit and the button.
 * Focus changes of the line edit come in through the event filter, which passes them on as
 * focusChanged.
 */
#include "ui/SidebarSearchField.h"

#include "ui/GlyphView.h"
#include "ui/KeyboardFocusRing.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

// One style serves every field, built on the first call. It holds unresolved colours, so a change
// of scheme needs no new style.
const SurfaceShadowStyle &surfaceStyle() {
    static const SurfaceShadowStyle style(SidebarSearchField::cornerRadius, ThemePalette::surfaceOutline(),
                                          true);
    return style;
}

// The clear button: only its glyph, in the icon tint.
class ClearButton : public PressFeedbackButton {
public:
    explicit ClearButton(QWidget *parent)
        : PressFeedbackButton(parent) {
        setFixedSize(14, 14);
        // Clicking the button leaves the keyboard focus where it is, so the user can clear the
        // text and go on typing.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override {
        TintedGlyph::paint(painter, rect.adjusted(1, 1, -1, -1), QStringLiteral("XmarkCircleFill"),
                           ThemePalette::iconTint().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

// Lays the field itself out where the layout puts the item; the widget reaches past it by the
// shadow outsets (a layout clamps negative margins, so they cannot do this).
class OutsetWidgetItem : public QWidgetItem {
public:
    explicit OutsetWidgetItem(SidebarSearchField *field)
        : QWidgetItem(field) {}
    // The layout is told the size of the field alone: the widget's fixed height less the top and
    // bottom outsets comes back to fieldHeight, 32.
    QSize sizeHint() const override {
        return QWidgetItem::sizeHint().shrunkBy(SidebarSearchField::shadowOutsets());
    }
    QSize minimumSize() const override {
        return QWidgetItem::minimumSize().shrunkBy(SidebarSearchField::shadowOutsets());
    }
    QSize maximumSize() const override {
        return QWidgetItem::maximumSize().shrunkBy(SidebarSearchField::shadowOutsets());
    }
    // Grows the layout's rectangle before the widget gets it; geometry() takes the same margins
    // off again, so the layout reads back the field's place and not the widget's.
    void setGeometry(const QRect &rect) override {
        QWidgetItem::setGeometry(rect.marginsAdded(SidebarSearchField::shadowOutsets()));
    }
    QRect geometry() const override {
        return QWidgetItem::geometry().marginsRemoved(SidebarSearchField::shadowOutsets());
    }
};

} // namespace

SidebarSearchField::SidebarSearchField(const QString &prompt, QWidget *parent)
    : QWidget(parent) {
    // The widget keeps room around the field for its shadows and outline.
    const QMargins outsets = shadowOutsets();
    setFixedHeight(fieldHeight + outsets.top() + outsets.bottom());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    auto *layout = new QHBoxLayout(this);
    // The padding counts from the field's edge, not the widget's, so each side gets its outset
    // plus 12 pixels.
    layout->setContentsMargins(outsets + QMargins(horizontalPadding, 0, horizontalPadding, 0));
    layout->setSpacing(8);

    m_magnifier = new GlyphView(QStringLiteral("MagnifyingGlass"), 13, ThemePalette::iconTint(), this);
    layout->addWidget(m_magnifier);

    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    // It draws on the field's own fill in either scheme.
    QPalette editPalette = m_edit->palette();
    editPalette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(editPalette);
    m_edit->setPlaceholderText(prompt);
    // On macOS the native ring would surround only the inner line edit; paintEvent() draws one
    // around the whole field instead.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont font = m_edit->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    m_edit->setFont(font);
    m_edit->setAccessibleName(prompt);
    // The line edit's focus events go to the line edit itself, so this widget has to watch them to
    // repaint its ring and emit focusChanged.
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit, 1);

    m_clear = new ClearButton(this);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    PointingCursorModifier::apply(m_clear);
    layout->addWidget(m_clear);

    // QLineEdit emits textEdited for user edits only, so a setText() by the owner does not echo
    // back; the textChanged connection below keeps the button right in both cases.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        updateClearButton();
        Q_EMIT textEdited(text);
    });
    connect(m_edit, &QLineEdit::textChanged, this, &SidebarSearchField::updateClearButton);
    // clear() counts as a change by the program and emits no textEdited, so the signal is sent by
    // hand, or the owner would keep the old text.
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_edit->clear();
        updateClearButton();
        Q_EMIT textEdited(QString());
    });
    updateClearButton();
}

QString SidebarSearchField::text() const {
    return m_edit->text();
}

void SidebarSearchField::setText(const QString &text) {
    // QLineEdit::setText() moves the caret to the end and drops the selection and undo history, so
    // an owner that writes its state back after each edit must not reach it with equal text.
    if (text != m_edit->text())
        m_edit->setText(text);
}

QString SidebarSearchField::prompt() const {
    return m_edit->placeholderText();
}

void SidebarSearchField::setShowsClearButton(bool shows) {
    m_showsClearButton = shows;
    updateClearButton();
}

void SidebarSearchField::setShowsFocusRing(bool shows) {
    m_showsFocusRing = shows;
    update();
}

bool SidebarSearchField::isClearButtonVisible() const {
    // isHidden() reads the button's own flag, so the answer also holds before the window is shown,
    // when isVisible() would still be false.
    return !m_clear->isHidden();
}

bool SidebarSearchField::hasFieldFocus() const {
    return m_edit->hasFocus();
}

void SidebarSearchField::focusField() {
    m_edit->setFocus(Qt::OtherFocusReason);
}

QSize SidebarSearchField::sizeHint() const {
    return QSize(200, height());
}

QMargins SidebarSearchField::shadowOutsets() {
    return ShapeSurfaceShadowStyle::outsets(true);
}

QLayoutItem *SidebarSearchField::layoutItem(SidebarSearchField *field) {
    return new OutsetWidgetItem(field);
}

QRectF SidebarSearchField::fieldRect() const {
    return QRectF(rect().marginsRemoved(shadowOutsets()));
}

void SidebarSearchField::updateClearButton() {
    // Hidden, it gives its room to the prompt, which would be cut short otherwise; it comes and
    // goes only with the first character, so no typed text moves.
    m_clear->setVisible(m_showsClearButton && !m_edit->text().isEmpty());
}

void SidebarSearchField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const QRectF shape = fieldRect();
    const SurfaceShadowStyle &style = surfaceStyle();
    // The order matters: the shadows lie under the fill, the outline covers the fill's edge, and
    // the focus ring comes last.
    style.paintShadows(painter, shape, scheme);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.fillPath(path, ThemePalette::panelBackground().resolved(scheme));
    style.paintOutline(painter, shape, scheme);
    // The ring's rectangle lies one pixel outside the field, and its radius grows by the same
    // pixel, from 8 to 9, so the corners stay concentric.
    if (m_showsFocusRing && m_edit->hasFocus())
        KeyboardFocusRing::paint(painter, shape.adjusted(-1, -1, 1, 1), cornerRadius + 1, scheme);

    // The line edit draws on the field's own fill; text and prompt both in the icon tint.
    QPalette palette = m_edit->palette();
    const QColor text = ThemePalette::iconTint().resolved(scheme);
    // The palette is replaced only when a colour differs, as after a change of scheme, so ordinary
    // paints leave the line edit alone. The prompt's colour is not compared because it is set
    // together with the text's.
    if (palette.color(QPalette::Text) != text || palette.color(QPalette::Base) != QColor(Qt::transparent)) {
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, text);
        m_edit->setPalette(palette);
    }
}

bool SidebarSearchField::eventFilter(QObject *watched, QEvent *event) {
    // The event is only observed: the base class returns false, so the line edit still receives
    // it. Without the ring nothing painted here depends on the focus, so no repaint is needed.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        if (m_showsFocusRing)
            update();
        Q_EMIT focusChanged(event->type() == QEvent::FocusIn);
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarSearchField::mousePressEvent(QMouseEvent *event) {
    // A click anywhere on the field, the magnifier included, puts the caret in the text.
    focusField();
    QWidget::mousePressEvent(event);
}
