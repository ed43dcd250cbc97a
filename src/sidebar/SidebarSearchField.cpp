/*
 * Draws a rounded search field around a frameless line edit, which holds the text; the widget
 * keeps no copy of it. Typing and the clear button are reported through textEdited, while setText
 * changes the text without that signal, so an owner can write its own value back without a loop.
 * Each of these paths ends in updateClearButton, which derives the button's visibility from the
 * text and the owner's switch. Focus belongs to the inner edit, so it is watched through an event
 * filter and passed on as focusChanged.
 */
#include "sidebar/SidebarSearchField.h"

#include "ui/GlyphView.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

// The clear button: only its glyph, in the muted icon colour.
class ClearButton : public PressFeedbackButton {
public:
    explicit ClearButton(QWidget *parent)
        : PressFeedbackButton(parent) {
        setFixedSize(16, 16);
        // Clicking the button leaves the keyboard focus where it was, so typing can go on after a
        // clear.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override {
        TintedGlyph::paint(painter, rect.adjusted(1, 1, -1, -1), QStringLiteral("XmarkCircleFill"),
                           ThemePalette::mutedIcon().resolved(ThemeEnvironment::shared().colorScheme(this)));
    }
};

} // namespace

SidebarSearchField::SidebarSearchField(const QString &prompt, QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Child widgets without a cursor of their own inherit this one, so the magnifier shows it as
    // well.
    setCursor(Qt::IBeamCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 8, 0);
    layout->setSpacing(6);

    m_magnifier = new GlyphView(QStringLiteral("MagnifyingGlass"), 14, ThemePalette::mutedIcon(), this);
    layout->addWidget(m_magnifier);

    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    // It draws on the field's own fill in either scheme.
    QPalette editPalette = m_edit->palette();
    editPalette.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(editPalette);
    m_edit->setPlaceholderText(prompt);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont font = m_edit->font();
    font.setPixelSize(13);
    m_edit->setFont(font);
    m_edit->setAccessibleName(prompt);
    // Focus events go to the edit, not to this widget, so they have to be caught here for
    // focusChanged.
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit, 1);

    m_clear = new ClearButton(this);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    PointingCursorModifier::apply(m_clear);
    layout->addWidget(m_clear);

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        updateClearButton();
        Q_EMIT textEdited(text);
    });
    // QLineEdit::textEdited stays silent when code sets the text; this connection keeps the button
    // right after setText too.
    connect(m_edit, &QLineEdit::textChanged, this, &SidebarSearchField::updateClearButton);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // QLineEdit::clear() does not emit textEdited, so the signal is sent by hand. The button
        // is updated first, so listeners find it already hidden.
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
    // Setting equal text would still move the caret to the end and drop the selection and undo
    // history, which would disturb typing when the owner echoes the text back.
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

bool SidebarSearchField::isClearButtonVisible() const {
    // isHidden() reads the button's own flag; isVisible() would be false whenever the window is
    // not on screen.
    return !m_clear->isHidden();
}

bool SidebarSearchField::hasFieldFocus() const {
    return m_edit->hasFocus();
}

void SidebarSearchField::focusField() {
    m_edit->setFocus(Qt::OtherFocusReason);
}

QSize SidebarSearchField::sizeHint() const {
    return QSize(200, fieldHeight);
}

void SidebarSearchField::updateClearButton() {
    // Hidden, it keeps its room, so the text does not move when the button comes and goes.
    QSizePolicy policy = m_clear->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_clear->setSizePolicy(policy);
    m_clear->setVisible(m_showsClearButton && !m_edit->text().isEmpty());
}

void SidebarSearchField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget: a width of 200 is drawn from 0.5 to 199.5.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.fillPath(path, ThemePalette::controlBackground().resolved(scheme));
    painter.setPen(QPen(ThemePalette::border().resolved(scheme), 1));
    painter.drawPath(path);

    // The line edit draws on the field's own fill, in the palette's text colours.
    QPalette palette = m_edit->palette();
    const QColor text = ThemePalette::primaryText().resolved(scheme);
    // Setting a palette asks for another repaint, so it is done only when a colour differs, as
    // after a scheme change; otherwise painting would keep triggering itself.
    if (palette.color(QPalette::Text) != text || palette.color(QPalette::Base) != QColor(Qt::transparent)) {
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, ThemePalette::secondaryText().resolved(scheme));
        m_edit->setPalette(palette);
    }
}

bool SidebarSearchField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        Q_EMIT focusChanged(event->type() == QEvent::FocusIn);
    // The event is only observed: the base class answers, so the edit still handles its own focus
    // change.
    return QWidget::eventFilter(watched, event);
}

void SidebarSearchField::mousePressEvent(QMouseEvent *event) {
    // A click anywhere on the field, the magnifier included, puts the caret in the text.
    focusField();
    QWidget::mousePressEvent(event);
}
