/*
 * Lays out one reusable row and keeps its look, its selection and its accessible texts in step.
 * The constructor builds every part once; bind() then fills them for an item and shows at most one
 * of the thumbnail, swatch and glyph. The row decides nothing itself: clicks and pointer entry
 * leave as signals carrying its fixed index, and the selection comes back through setSelected().
 * The selected flag sets the colours at once, while the fill behind them follows an animated
 * level.
 */
#include "fastpaste/QuickPasteHUDRow.h"

#include "fastpaste/QuickPasteAccessibility.h"
#include "fastpaste/QuickPasteActionsButton.h"
#include "fastpaste/QuickPasteRowAccessibility.h"
#include "fastpaste/QuickPasteShortcutBadge.h"
#include "ui/ButtonHoverFeedbackModifier.h"
#include "ui/FeedbackAnimation.h"
#include "ui/GlyphView.h"
#include "ui/HUDItemThumbnail.h"
#include "ui/PointingCursorModifier.h"
#include "ui/SourceAppIcon.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QAccessible>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// The main button: the whole label is its hit area; its parts only paint. The key cap is placed
// by hand over a 32 by 28 slot of the layout, since its outline and shadow reach past the cap.
class RowMainButton : public QAbstractButton {
public:
    explicit RowMainButton(QWidget *parent)
        : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        PointingCursorModifier::apply(this);
    }

    QWidget *badgeSlot = nullptr;
    QuickPasteShortcutBadge *badge = nullptr;

protected:
    // QAbstractButton leaves painting to its subclasses, so an override is required; an empty one
    // lets the row's highlight show through.
    void paintEvent(QPaintEvent *) override {}
    void resizeEvent(QResizeEvent *event) override {
        QAbstractButton::resizeEvent(event);
        placeBadge();
    }
    bool event(QEvent *event) override {
        const bool handled = QAbstractButton::event(event);
        // The slot can move without the button changing size, when the layout is redone; that
        // arrives as a layout request and not as a resize.
        if (event->type() == QEvent::LayoutRequest)
            placeBadge();
        return handled;
    }

private:
    void placeBadge() {
        // Both pointers are set after construction, so an early event finds nothing to place.
        if (!badge || !badgeSlot)
            return;
        // Slot and badge are both children of the button and share its coordinates. With a left
        // cap margin of 2 the slot starts at x = 2 and the badge at x = 0, so the outline is not
        // cut off at the button's edge.
        badge->setGeometry(badgeSlot->geometry().marginsAdded(QuickPasteShortcutBadge::capMargins()));
    }
};

// A colour item's swatch: a 14-point circle with a hairline border.
class Swatch : public QWidget {
public:
    explicit Swatch(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(14, 14);
        // Clicks on the swatch must reach the button under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        const QRectF circle(0, 0, 14, 14);
        painter.drawEllipse(circle);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(
            QPen(ThemePalette::border().resolved(ThemeEnvironment::shared().colorScheme(this)), 1));
        // A 1-point pen is centred on its path, so the circle is drawn half a point inside: the
        // stroke then covers 0 to 14 and is not clipped by the widget.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The source application's icon, 18 points, rounded.
class SourceIcon : public QWidget {
public:
    explicit SourceIcon(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(18, 18);
    }
    QIcon icon;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        // The icon itself is square; the clip cuts its corners to a radius of 4.
        painter.setClipPath(clip);
        icon.paint(&painter, rect());
    }
};

} // namespace

QuickPasteHUDRow::QuickPasteHUDRow(int index, SourceAppIconProvider *icons, QWidget *parent)
    : QWidget(parent)
    , m_index(index)
    , m_highlight(new FeedbackAnimation(0.0, this)) {
    QuickPasteAccessibility::install();
    m_icons = icons;
    setFixedHeight(rowHeight);
    setAttribute(Qt::WA_Hover);
    // Each step of a fade repaints the row, which reads the new level in paintEvent().
    connect(m_highlight, &FeedbackAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    // Everything is centred vertically in the 48-point row; its 10-point top and bottom padding
    // is the room the 28-point parts leave.
    auto *row = new QHBoxLayout(this);
    // 12 points on the left, two of them inside the main button, where the key cap's outline is
    // drawn.
    const int capOutset = QuickPasteShortcutBadge::capMargins().left();
    row->setContentsMargins(12 - capOutset, 0, 12, 0);
    row->setSpacing(12);

    auto *main = new RowMainButton(this);
    m_main = main;
    auto *label = new QHBoxLayout(main);
    label->setContentsMargins(capOutset, 0, 0, 0);
    label->setSpacing(12);
    // An empty widget, not a spacer: box layouts leave out the spacing next to spacers.
    main->badgeSlot = new QWidget(main);
    main->badgeSlot->setFixedSize(QuickPasteShortcutBadge::badgeWidth, QuickPasteShortcutBadge::badgeHeight);
    main->badgeSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(main->badgeSlot);
    m_badge = new QuickPasteShortcutBadge(main);
    m_badge->raise();
    // The index counts from 0 and the key cap from 1: the first row shows 1.
    m_badge->setDigit(index + 1);
    main->badge = m_badge;

    auto *content = new QHBoxLayout;
    content->setSpacing(10);
    m_thumbnail = new HUDItemThumbnail(main);
    m_swatch = new Swatch(main);
    m_glyph = new GlyphView(QStringLiteral("TextSquare"), 14, ThemePalette::mutedIcon(), main);
    m_text = new ThemedTextLine(QString(), ThemePalette::mutedIcon(), 13, QFont::Medium, main);
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With its width ignored, a long text cannot widen the row; the stretch given below makes it
    // take whatever room is left.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    content->addWidget(m_thumbnail);
    content->addWidget(m_swatch);
    content->addWidget(m_glyph);
    content->addWidget(m_text, 1);
    label->addLayout(content, 1);
    row->addWidget(main, 1);

    auto *icon = new SourceIcon(this);
    m_icon = icon;
    row->addWidget(icon);

    m_actions = new QuickPasteActionsButton(this);
    row->addWidget(m_actions);

    // The index is fixed for the row's life while its item changes, so a receiver must look up the
    // item at the time of the signal.
    connect(m_main, &QAbstractButton::clicked, this, [this] { Q_EMIT activated(m_index); });
    connect(m_actions, &QAbstractButton::clicked, this,
            [this] { Q_EMIT actionsRequested(m_index, m_actions); });
    // Gives the parts their unselected colours, since setSelected() recolours only on a change.
    applyColors();
}

void QuickPasteHUDRow::bind(const ItemPtr &item, const QuickPasteRowContent &content,
                            bool pasteOnSingleClick) {
    m_item = item;
    m_content = content;
    m_thumbnail->setVisible(content.leading == QuickPasteRowContent::Leading::thumbnail);
    m_swatch->setVisible(content.leading == QuickPasteRowContent::Leading::swatch);
    m_glyph->setVisible(content.leading == QuickPasteRowContent::Leading::glyph);
    // The row is reused, so a thumbnail that is not shown is cleared and does not hold on to the
    // previous item.
    if (content.leading == QuickPasteRowContent::Leading::thumbnail)
        m_thumbnail->setItem(item);
    else
        m_thumbnail->clear();
    // The member is a plain QWidget because Swatch exists only in this source file; the
    // constructor made it, so the cast holds. The same goes for the source icon below.
    static_cast<Swatch *>(m_swatch)->color = content.swatchColor;
    m_swatch->update();
    m_glyph->setGlyphName(content.glyphName);

    // Either font may come with its own size and weight, so both are set to 13 pixels and medium,
    // which keeps the text alike in all rows.
    QFont font = content.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    if (font != m_text->font())
        m_text->setFont(font);
    m_text->setText(content.text);

    auto *icon = static_cast<SourceIcon *>(m_icon);
    // Without a provider the icon is a null QIcon, which paints nothing; its 18 points stay
    // reserved, so the texts end at the same place in each row.
    icon->icon = m_icons ? m_icons->icon(item ? item->sourceApp().value_or(QString()) : QString()) : QIcon();
    icon->update();

    // The wording follows the click setting alone and is set at every binding, so a changed
    // setting shows after the next refresh.
    m_main->setToolTip(pasteOnSingleClick
                           ? QStringLiteral("Paste into the previous app")
                           : QStringLiteral("Copy to clipboard. Enter or Ctrl+number pastes."));
    m_main->setAccessibleName(content.text);
    m_main->setAccessibleDescription(pasteOnSingleClick
                                         ? QStringLiteral("Pastes into the previous app")
                                         : QStringLiteral("Copies to clipboard and closes Fast Paste"));
    // From what the row shows: no more of the item is read for a screen reader. Set only when they
    // change, since every setting tells the screen reader of a new text.
    const QString name = item ? QuickPasteRowAccessibility::name(content, item->contentType()) : QString();
    const QString description =
        item ? QuickPasteRowAccessibility::description(item->contentType(), item->sourceApp()) : QString();
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
    // Each row's button has the same name, "Item actions"; the row's name as its description tells
    // them apart.
    if (m_actions->accessibleDescription() != name)
        m_actions->setAccessibleDescription(name);
}

// The new flag is stored before applyColors() reads it. The fade is given its target even when the
// selection stays the same; the colours and the accessibility event follow only a real change, so
// a screen reader does not hear the same selection twice.
void QuickPasteHUDRow::setSelected(bool selected, bool animated) {
    const bool was = m_selected;
    m_selected = selected;
    // Both states carry the same keyboard flag, so it describes what caused the change, and only
    // the hover part differs between them.
    const ButtonHoverFeedbackModifier::State from{.isHovered = was, .isKeyboard = !animated};
    const ButtonHoverFeedbackModifier::State to{.isHovered = selected, .isKeyboard = !animated};
    m_highlight->animateTo(selected ? 1.0 : 0.0, ButtonHoverFeedbackModifier::transition(
                                                     from, to, ThemeEnvironment::shared().reduceMotion()));
    if (was == selected)
        return;
    applyColors();
    QAccessibleEvent event(this, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
}

QAbstractButton *QuickPasteHUDRow::actionsButton() const {
    return m_actions;
}

qreal QuickPasteHUDRow::highlightLevel() const {
    return m_highlight->value().toReal();
}

// Reads the flag and not the fade's level: during a fade the text, glyph, key cap and ellipsis
// already have their final look.
void QuickPasteHUDRow::applyColors() {
    const ThemeColor &ink = m_selected ? ThemePalette::emphasizedIcon() : ThemePalette::mutedIcon();
    m_badge->setSelected(m_selected);
    m_glyph->setColor(ink);
    m_text->setColor(ink);
    m_actions->setHighlighted(m_selected);
}

void QuickPasteHUDRow::paintEvent(QPaintEvent *) {
    const qreal level = highlightLevel();
    // At level 0 nothing is painted and the panel's own background shows.
    if (level <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The level serves as the fill's opacity: halfway through a fade 0.5 is passed, and the
    // rounded shape itself does not change.
    painter.fillPath(shape, ThemePalette::hoverHighlight().withOpacity(level).resolved(
                                ThemeEnvironment::shared().colorScheme(this)));
}

void QuickPasteHUDRow::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    // Only reported: the highlight stays as it is until setSelected() is called.
    Q_EMIT hovered(m_index);
}
