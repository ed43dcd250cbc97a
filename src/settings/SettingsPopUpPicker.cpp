/*
 * Draws a combo box and filters its input so that a closed one changes through its list or from
 * code, not by stepping. A user's pick arrives as QComboBox::activated, which the constructor
 * relays as chosen; setTitles and showIndex block the object's signals while they work, and choose
 * emits activated itself to join the user's path. widthFor and paintEvent lay out the same padding
 * and chevron constants, one to measure and one to draw, so a change to the layout has to reach
 * both.
 */
#include "settings/SettingsPopUpPicker.h"

#include "settings/SettingsAccessibility.h"
#include "settings/SettingsControls.h"
#include "ui/ButtonPressFeedbackModifier.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/TintedGlyph.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace {

constexpr int padding = 12;
constexpr int chevronSize = 10;
constexpr int chevronSpacing = 8;
constexpr qreal cornerRadius = 8;

} // namespace

SettingsPopUpPicker::SettingsPopUpPicker(const QString &title, QWidget *parent)
    : PointingHandPopUpButton(parent)
    , m_title(title) {
    SettingsAccessibility::install();
    SettingsControls::prepareControl(this, title, 14);
    // QComboBox emits activated for a user's pick, not for setCurrentIndex, so changes made from
    // code never get here. It is emitted even when the entry already shown is picked again, so
    // chosen can repeat an index.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < count())
            Q_EMIT chosen(index);
    });
}

QStringList SettingsPopUpPicker::titles() const {
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list.append(itemText(i));
    return list;
}

void SettingsPopUpPicker::setTitles(const QStringList &titles) {
    // Leaving early keeps the current entry and the build count. A different list goes through
    // clear(), which loses the current entry, so a caller that wants a particular one calls
    // showIndex afterwards.
    if (titles == this->titles())
        return;
    const QSignalBlocker quiet(this);
    clear();
    addItems(titles);
    ++m_menuBuilds;
}

void SettingsPopUpPicker::showIndex(int index) {
    const QSignalBlocker quiet(this);
    // An index out of range falls back to the first entry: with three entries, both -1 and 3 show
    // entry 0. With no entries the current index stays -1.
    setCurrentIndex(index >= 0 && index < count() ? index : 0);
}

void SettingsPopUpPicker::choose(int index) {
    if (index < 0 || index >= count())
        return;
    // hidePopup comes before the signals, so slots that react to the choice run after it.
    // setCurrentIndex emits neither activated nor textActivated, which is why both are emitted by
    // hand.
    hidePopup();
    setCurrentIndex(index);
    Q_EMIT activated(index);
    Q_EMIT textActivated(itemText(index));
}

int SettingsPopUpPicker::widthFor(const QStringList &titles) const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &title : titles)
        widest = std::max(widest, metrics.horizontalAdvance(title));
    // A widest title of 100 pixels gives 12 + 100 + 8 + 10 + 12 = 142; an empty list gives 42.
    return padding + widest + chevronSpacing + chevronSize + padding;
}

QSize SettingsPopUpPicker::sizeHint() const {
    return QSize(widthFor(titles()), 34);
}

void SettingsPopUpPicker::focusInEvent(QFocusEvent *event) {
    m_showsFocusRing = SettingsControls::showsFocusRing(event->reason(), m_showsFocusRing);
    PointingHandPopUpButton::focusInEvent(event);
}

void SettingsPopUpPicker::wheelEvent(QWheelEvent *event) {
    event->ignore();
}

void SettingsPopUpPicker::keyPressEvent(QKeyEvent *event) {
    // With the list open every key goes to the base class, which moves through the entries; the
    // filtering below is for a closed picker.
    if (view()->isVisible()) {
        PointingHandPopUpButton::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        showPopup();
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        event->ignore();
        return;
    default:
        break;
    }
    // Typing a letter would pick the entry it starts.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && event->key() != Qt::Key_Space) {
        event->ignore();
        return;
    }
    PointingHandPopUpButton::keyPressEvent(event);
}

void SettingsPopUpPicker::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(ButtonPressFeedbackModifier::transform(QRectF(rect()), drawnScale()));
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // Inset by 1.5, the 1-wide outline covers the band from 1 to 2 pixels inside the edge. The
    // focus ring, inset by 1 and 2 wide, covers 0 to 2 and so hides the outline where both are
    // drawn.
    const QRectF body = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(ThemePalette::surfaceOutline().resolved(scheme), 1));
    painter.setBrush(
        (isPressedByMouse() ? ThemePalette::controlPressedBackground() : ThemePalette::controlBackground())
            .resolved(scheme));
    painter.drawRoundedRect(body, cornerRadius, cornerRadius);

    const QColor ink = ThemePalette::primaryText().resolved(scheme);
    // The chevron is placed from the right edge first, because the text rectangle ends where the
    // chevron's spacing begins.
    const QRectF chevron(body.right() - padding - chevronSize + 1, body.center().y() - chevronSize / 2.0,
                         chevronSize, chevronSize);
    const QRectF text(body.left() + padding - 1, body.top(),
                      chevron.left() - chevronSpacing - body.left() - padding + 1, body.height());
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(currentText(), Qt::ElideRight, int(text.width())));
    TintedGlyph::paint(painter, chevron, QStringLiteral("chevron.up.chevron.down"),
                       ThemePalette::secondaryText().resolved(scheme));
    if (hasFocus() && m_showsFocusRing) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(ThemePalette::accent().resolved(scheme), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius + 0.5,
                                cornerRadius + 0.5);
    }
}
