/*
 * Wraps a frameless QLineEdit, which alone holds the text, and paints the fill and border around
 * it. Changes in the edit drive the prompt's visibility, while user edits are passed on as the
 * field's own signal. Theme colours are resolved at paint time, and the text colour is handed to
 * the edit from there.
 */
#include "cards/CollectionNameField.h"

#include "cards/CollectionNamePlaceholder.h"
#include "ui/SurfaceShape.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QLineEdit>
#include <QPainter>

CollectionNameField::CollectionNameField(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_placeholder(new CollectionNamePlaceholder(this)) {
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont f = m_edit->font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    m_edit->setFont(f);
    m_edit->setAccessibleName(QStringLiteral("Name"));
    // Focus given to the field goes to the line edit, so callers need not reach inside.
    setFocusProxy(m_edit);
    // textEdited fires only for the user's edits, textChanged for setText() as well: a name set by
    // code updates the prompt without being reported as typing.
    connect(m_edit, &QLineEdit::textEdited, this, &CollectionNameField::textEdited);
    connect(m_edit, &QLineEdit::textChanged, this, &CollectionNameField::refreshPlaceholder);
    // An edit that starts out empty emits no change, so the first state is set by hand.
    refreshPlaceholder();
}

QString CollectionNameField::text() const {
    return m_edit->text();
}

void CollectionNameField::setText(const QString &text) {
    m_edit->setText(text);
}

void CollectionNameField::setShowsError(bool error) {
    if (error == m_error)
        return;
    m_error = error;
    update();
}

void CollectionNameField::refreshPlaceholder() {
    m_placeholder->setVisible(m_edit->text().isEmpty());
}

void CollectionNameField::resizeEvent(QResizeEvent *event) {
    // In a field 300 wide the edit starts at 12 and is 276 wide; with no left text margin the
    // prompt starts at 14 and is 274 wide.
    const QRect inner = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    m_edit->setGeometry(inner);
    // The prompt lies where the typed text begins.
    const int textStart = m_edit->textMargins().left() + 2;
    m_placeholder->setGeometry(inner.adjusted(textStart, 0, 0, 0));
    QWidget::resizeEvent(event);
}

void CollectionNameField::mousePressEvent(QMouseEvent *event) {
    // Clicks in the padding beside the edit land here, and still have to start typing.
    m_edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void CollectionNameField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    const SurfaceShape shape = SurfaceShape::roundedRectangle(cornerRadius);
    painter.fillPath(shape.path(QRectF(rect())), ThemePalette::subtleFill().resolved(scheme));
    const QColor border =
        m_error ? ThemePalette::red().resolved(scheme) : ThemePalette::border().resolved(scheme);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.path(QRectF(rect()), 0.5));

    // The line edit draws on this fill, in the palette's text colours.
    QPalette palette = m_edit->palette();
    const QColor text = ThemePalette::primaryText().resolved(scheme);
    // Setting a palette causes further updates, so it is done only when the colour differs;
    // otherwise each paint could ask for the next.
    if (palette.color(QPalette::Text) != text) {
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, text);
        m_edit->setPalette(palette);
    }
}
