/*
 * Holds the state and input side of a card widget: bind() turns an item into the texts, colour and
 * flags that the painting code reads, and setCardWidth() fits geometry and size. Mouse events go
 * through regionAt() to setHovered(), which drives the fade, the menu button and the copy action
 * handed to the owner, and to activate(), which calls back or opens the menu. Drawn pictures are
 * cached in image members, so code that changes what they show must clear them before asking for a
 * repaint. The clock is joined on show and left on hide.
 */
#include "cards/KestrovaCardView.h"

#include "cards/CardActions.h"
#include "cards/CardMenuButton.h"
#include "cards/CardPreviewImage.h"
#include "cards/CardPreviewText.h"
#include "cards/CardRelativeTime.h"
#include "cards/KestrovaCardAccessible.h"
#include "cards/KestrovaCardViewPrivate.h"
#include "cards/StablePreviewImage.h"
#include "ui/ContentTypeGlyph.h"
#include "ui/HexColor.h"
#include "ui/PinToggleAnimation.h"
#include "ui/ShapeSurfaceShadowStyle.h"
#include "ui/ThemeEnvironment.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>
#include <tuple>

using KestrovaCardShapes::cardPath;
using KestrovaCardShapes::roundedPath;

namespace {

// The last component of a file path, as a file manager names the file; "File" without a path.
QString fileTitle(const std::optional<QString> &path) {
    // A missing path and an empty one both give the generic title.
    if (!path || path->isEmpty())
        return QStringLiteral("File");
    QString trimmed = *path;
    // QFileInfo::fileName() is empty for a path ending in a slash, so "/home/docs/" is cut to
    // "/home/docs" and gives "docs". The size check keeps a bare "/" whole; its file name is
    // empty, so the path itself becomes the title.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString name = QFileInfo(trimmed).fileName();
    return name.isEmpty() ? trimmed : name;
}

} // namespace

// The service pointers are dereferenced here without a check and four are kept as references, so
// the services must outlive the card. The picture, button and pin look are created in the
// initializer list because setCardWidth() in the body already uses the picture and the button.
KestrovaCardView::KestrovaCardView(KestrovaCardCallbacks callbacks, const CardServices &services,
                                   QWidget *parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
    , m_actions(*services.actions)
    , m_images(*services.images)
    , m_time(*services.time)
    , m_icons(*services.icons)
    , m_picture(new StablePreviewImage(*services.images, this))
    , m_menuButton(new CardMenuButton(this))
    , m_pinLook(new PinToggleAnimation(false, this)) {
    // The buttons and badge are painted: the card tells assistive technologies about them.
    KestrovaCardAccessible::install();
    m_menuButton->hide();
    // The button takes clicks only while the card is hovered; one arriving after the pointer left
    // opens nothing.
    connect(m_menuButton, &QAbstractButton::clicked, this, [this] {
        if (m_hovered)
            openActionsMenu();
    });
    // Without tracking, Qt sends move events only while a mouse button is held, and the hover
    // could not follow the pointer between the card and its shadow margin.
    setMouseTracking(true);
    // Hover is worked out from the card's shape in setHovered(), so Qt's own repaint on entering
    // and leaving the widget is not needed.
    setAttribute(Qt::WA_Hover, false);
    setCursor(Qt::PointingHandCursor);
    // The width equals the geometry's initial one, but no item is bound yet, so setCardWidth()
    // does not return early and sets the paths and the fixed size.
    setCardWidth(CardGeometry::baseCardWidth);
    connect(m_picture, &StablePreviewImage::changed, this, [this] {
        // The cached preview has the earlier state of the picture drawn into it, so a repaint
        // alone would show that again.
        m_previewImage = QImage();
        redraw();
    });
    connect(m_pinLook, &PinToggleAnimation::changed, this, &KestrovaCardView::redraw);
}

KestrovaCardView::~KestrovaCardView() {
    // The callback registered in showEvent() captures this card, so it must be gone before the
    // card is.
    m_time.remove(this);
}

QMargins KestrovaCardView::shadowMargins() {
    return ShapeSurfaceShadowStyle::outsets(true);
}

QRectF KestrovaCardView::cardRect() const {
    const QMargins margins = shadowMargins();
    return QRectF(QPointF(margins.left(), margins.top()), m_geometry.cardSize());
}

// The geometry's rectangles start at the card's own corner, not the widget's. With margins of 10
// on the left and 8 on top, widget point (15, 12) is card point (5, 4).
QPointF KestrovaCardView::toCard(const QPointF &widgetPoint) const {
    return widgetPoint - cardRect().topLeft();
}

void KestrovaCardView::setCardWidth(qreal width) {
    // All three conditions must hold to skip the work: a card without an item is laid out again
    // even at the same width, which the constructor relies on.
    if (width == m_geometry.cardWidth() && !size().isEmpty() && m_item)
        return;
    m_geometry = CardGeometry(width);
    m_previewPath = roundedPath(m_geometry.previewRect(), true);
    m_infoBarPath = roundedPath(m_geometry.infoBarRect(), false);
    const QMargins margins = shadowMargins();
    const QSizeF card = m_geometry.cardSize();
    // Rounded up so a fractional card is not cut off: a width of 200.4 takes 201 pixels plus both
    // side margins.
    setFixedSize(int(std::ceil(card.width())) + margins.left() + margins.right(),
                 int(std::ceil(card.height())) + margins.top() + margins.bottom());
    // The text layout and both pictures were made for the old width. The transition picture is
    // dropped by redraw() below.
    m_text.reset();
    m_previewImage = QImage();
    m_infoBarImage = QImage();
    showPicture();
    followMenuButton();
    redraw();
}

void KestrovaCardView::bind(const ItemPtr &item, const ItemPtr &previousTextItem, bool isEditing,
                            bool isSelected) {
    // Compares the ItemPtr values, not the ids. Several steps below depend on it: withdrawing and
    // handing over the copy action, animating the pin and dropping the preview.
    const bool otherItem = item != m_item;
    // Must run before m_item is replaced, since the owner is told the old item's id; an empty
    // function withdraws the action.
    if (otherItem && m_hovered && m_item && m_callbacks.onHoverCopyActionChanged)
        m_callbacks.onHoverCopyActionChanged(m_item->id(), {});
    m_item = item;
    m_previous = previousTextItem;
    m_editing = isEditing;
    m_selected = isSelected;

    // What the preview shows before this binding: the same content keeps its drawn picture.
    const auto previewContent = [this] {
        return std::make_tuple(m_preview, m_previewText, m_title, m_swatch.rgba(), m_showsPicture);
    };
    // The tuple holds copies, so it keeps the old values while the fields are rewritten below.
    // Calling the lambda again afterwards reads the new ones for the comparison.
    const auto before = previewContent();
    // The card reads the type in any letter case; a value of no known kind shows as text.
    m_preview = item
                    ? StorageContentTypes::fromAnyCase(item->contentType()).value_or(StorageContentType::text)
                    : StorageContentType::text;
    m_glyphName = ContentTypeGlyph::name(m_preview);
    const std::optional<QString> text = item ? item->textContent() : std::nullopt;
    m_showsPicture = false;
    m_previewText.clear();
    m_title.clear();
    switch (m_preview) {
    case StorageContentType::color:
        // Without text the swatch is white and the title empty, so no label is drawn on it. Text
        // "#ff8800" gives the title "#FF8800".
        m_swatch = colorFromHex(text.value_or(QStringLiteral("#FFFFFF")));
        m_title = text.value_or(QString()).toUpper();
        break;
    case StorageContentType::image:
        m_showsPicture =
            item && StablePreviewImage::hasBytes(*item, StablePreviewImage::Source::thumbnailOrImage);
        if (!m_showsPicture)
            m_title = QStringLiteral("Image Data");
        break;
    case StorageContentType::link:
        // A link without picture bytes falls back to its text, and paintPreview() makes the same
        // choice from this flag.
        m_showsPicture =
            item && StablePreviewImage::hasBytes(*item, StablePreviewImage::Source::socialPreview);
        if (!m_showsPicture)
            m_previewText = cardPreviewText(text);
        break;
    case StorageContentType::file:
        m_title = fileTitle(text);
        break;
    case StorageContentType::code:
    case StorageContentType::text:
        m_previewText = cardPreviewText(text);
        break;
    }
    // The same item pinned or unpinned elsewhere (the details pane) changes as a toggle here does;
    // another item shows its own state at once.
    const bool pinned = item && item->isPinned();
    // Animated only for the same item on a visible card; a reused card would otherwise seem to
    // toggle the pin of its new item.
    m_pinLook->setPinned(pinned, !otherItem && isVisible());
    m_sourceApp = item ? item->sourceApp().value_or(QString()) : QString();
    m_timeText = item ? CardRelativeTime::text(item->timestamp(), m_time.now()) : QString();
    // Only the text and the code flag are compared here; paintTextPreview() itself checks size,
    // colour scheme and room for the badge before it reuses the layout.
    if (m_text && (m_text->text != m_previewText || m_text->code != (m_preview == StorageContentType::code)))
        m_text.reset();
    // Another item drops the picture even if the tuples match, because two image items can have
    // equal tuples and different pictures. Pin and edit state are left out, since paintCard()
    // compares them itself.
    if (otherItem || previewContent() != before)
        m_previewImage = QImage();
    // Source application, time and type glyph are not compared with their old values, so the bar
    // is redrawn after every binding.
    m_infoBarImage = QImage();
    showPicture();
    // The pointer may rest on the card while it is rebound, and no enter event would follow. This
    // comes after m_item is set so that the new id and copy action are handed over.
    if (otherItem && m_hovered)
        reportHover(true);
    followMenuButton();
    notifyAccessibility(true);
    redraw();
}

void KestrovaCardView::showPicture() {
    if (!m_picture)
        return;
    // Also clears the picture of an earlier item when a reused card turns to one that shows text
    // or a placeholder.
    if (!m_showsPicture || !m_item) {
        m_picture->clear();
        return;
    }
    const auto source = m_preview == StorageContentType::link ? StablePreviewImage::Source::socialPreview
                                                              : StablePreviewImage::Source::thumbnailOrImage;
    // The request depends on the preview size and the pixel ratio, which is why setCardWidth()
    // calls this method as well as bind().
    m_picture->show(m_item, source, m_geometry.previewRect().size(), devicePixelRatioF());
}

KestrovaCardView::Overlay KestrovaCardView::overlay() const {
    // The order sets the priority: edit mode hides the hover actions, and those hide the badge. A
    // pinned card under the pointer therefore reports hoverActions.
    if (m_editing)
        return Overlay::selectionLayer;
    if (m_hovered)
        return Overlay::hoverActions;
    if (m_item && m_item->isPinned())
        return Overlay::pinnedBadge;
    return Overlay::none;
}

CardMenuModel::State KestrovaCardView::menuState() const {
    CardMenuModel::State state;
    // Without an item the default state is returned, as the checks below dereference the item.
    if (!m_item)
        return state;
    state.isPinned = m_item->isPinned();
    state.canUsePlainTextActions = CardActions::canUsePlainTextActions(*m_item);
    state.canAppendToPreviousTextItem = CardActions::canAppend(*m_item, m_previous);
    state.canOpenInBrowser = m_item->linkURL().has_value();
    return state;
}

QColor KestrovaCardView::menuTintColor(ColorScheme scheme, bool hovered) {
    return nsColorFromHex(scheme == ColorScheme::dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#3B3B3B"),
                          hovered ? 1.0 : 0.3);
}

std::function<void()> KestrovaCardView::copyAction() const {
    if (!m_item)
        return {};
    // The action outlives this binding: it copies the item it was made for, whatever the card
    // shows later.
    CardActions *actions = &m_actions;
    const ItemPtr item = m_item;
    const KestrovaCardCallbacks callbacks = m_callbacks;
    // The lambda holds copies and a pointer to the shared CardActions, not this card, so it can
    // still run after the card is destroyed, as long as CardActions exists.
    return [actions, item, callbacks] { actions->copyItem(item, callbacks); };
}

// The buttons count only while m_hovered is set, so callers that need them update the hover first.
// Whether the result is none does not depend on the hover, so setHovered() can be fed from this
// method.
KestrovaCardView::Region KestrovaCardView::regionAt(const QPointF &point) const {
    const QPointF at = toCard(point);
    // The test uses the rounded shape: the shadow margin and the cut-off corners belong to no
    // region.
    if (!m_item || !cardPath(m_geometry.cardRect()).contains(at))
        return Region::none;
    if (m_hovered) {
        if (m_geometry.menuFrameRect().contains(at))
            return Region::menuButton;
        if (!m_editing) {
            // Compares squared distances, with half the width as radius. For a 28 wide button, a
            // point 10 right and 10 below the centre gives 200 against 196 and misses, though it
            // lies inside the square.
            auto inCircle = [&](const QRectF &rect) {
                const QPointF d = at - rect.center();
                return d.x() * d.x() + d.y() * d.y() <= (rect.width() / 2) * (rect.width() / 2);
            };
            if (inCircle(m_geometry.deleteButtonRect()))
                return Region::deleteButton;
            if (inCircle(m_geometry.pinButtonRect()))
                return Region::pinButton;
        }
    }
    return Region::card;
}

// The new state is stored first because animateHover() and followMenuButton() read it. A call
// without a change does nothing, so every mouse move can call this.
void KestrovaCardView::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // Dragging off the card cancels the press: coming back and releasing on the same spot
    // activates nothing.
    if (!hovered)
        m_pressed = Region::none;
    animateHover();
    reportHover(hovered);
    followMenuButton();
    notifyAccessibility(false);
    redraw();
}

void KestrovaCardView::animateHover() {
    const qreal target = m_hovered ? 1 : 0;
    // Immediate under reduced motion and while nobody sees the card.
    if (ThemeEnvironment::shared().reduceMotion() || !isVisible()) {
        // A running animation would otherwise go on and overwrite the progress set next.
        if (m_hoverAnimation)
            m_hoverAnimation->stop();
        m_hoverProgress = target;
        followMenuButton();
        return;
    }
    if (!m_hoverAnimation) {
        m_hoverAnimation = new QVariantAnimation(this);
        m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_hoverProgress = value.toReal();
            followMenuButton();
            redraw();
        });
    }
    // start() does nothing on an animation that is already running, so it is stopped before it
    // gets a new direction.
    m_hoverAnimation->stop();
    m_hoverAnimation->setDuration(hoverMilliseconds);
    // Starting from the current progress avoids a jump when the pointer turns back: leaving at 0.6
    // fades from 0.6 to 0, over the full duration.
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(target);
    m_hoverAnimation->start();
}

void KestrovaCardView::reportHover(bool hovered) {
    if (!m_item || !m_callbacks.onHoverCopyActionChanged)
        return;
    // An empty function tells the owner that the action for this id is withdrawn.
    m_callbacks.onHoverCopyActionChanged(m_item->id(), hovered ? copyAction() : std::function<void()>());
}

void KestrovaCardView::mouseMoveEvent(QMouseEvent *event) {
    // The widget is larger than the card, so a pointer over the shadow is inside the widget
    // without hovering the card.
    setHovered(regionAt(event->position()) != Region::none);
    QWidget::mouseMoveEvent(event);
}

void KestrovaCardView::enterEvent(QEnterEvent *event) {
    setHovered(regionAt(event->position()) != Region::none);
    QWidget::enterEvent(event);
}

void KestrovaCardView::leaveEvent(QEvent *event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void KestrovaCardView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press can arrive without a move before it. Updating the hover first lets regionAt() see
    // the buttons that this press may land on.
    setHovered(regionAt(event->position()) != Region::none);
    m_pressed = regionAt(event->position());
    // A press on the shadow is passed on to the parent widget.
    if (m_pressed == Region::none)
        event->ignore();
}

void KestrovaCardView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Region pressed = m_pressed;
    // Cleared before activate(), whose callbacks may change or rebind this card.
    m_pressed = Region::none;
    // Press and release must hit the same region: pressing the card and letting go over the delete
    // button deletes nothing.
    if (pressed == Region::none || regionAt(event->position()) != pressed)
        return;
    activate(pressed);
}

void KestrovaCardView::activate(Region region) {
    // A local copy keeps naming the same item even if a callback rebinds the card while it runs.
    const ItemPtr item = m_item;
    switch (region) {
    case Region::card:
        // In edit mode a click on the card toggles its selection and onSelect is not called.
        if (m_editing) {
            if (m_callbacks.onToggleSelection)
                m_callbacks.onToggleSelection(item);
        } else if (m_callbacks.onSelect) {
            m_callbacks.onSelect(item);
        }
        break;
    case Region::deleteButton:
        if (m_callbacks.onDelete)
            m_callbacks.onDelete(item);
        break;
    case Region::pinButton:
        togglePin(item);
        break;
    case Region::menuButton:
        openActionsMenu();
        break;
    case Region::none:
        break;
    }
}

QList<CardAccessibility::Part> KestrovaCardView::accessibleParts() const {
    if (!m_item)
        return {};
    return CardAccessibility::parts(m_hovered, m_editing, m_item->isPinned());
}

QRectF KestrovaCardView::partRect(CardAccessibility::Part part) const {
    QRectF rect;
    switch (part) {
    case CardAccessibility::Part::deleteButton:
        rect = m_geometry.deleteButtonRect();
        break;
    case CardAccessibility::Part::pinButton:
        rect = m_geometry.pinButtonRect();
        break;
    case CardAccessibility::Part::menuButton:
        rect = m_geometry.menuFrameRect();
        break;
    case CardAccessibility::Part::pinnedBadge:
        rect = m_geometry.pinnedBadgeRect();
        break;
    }
    // The geometry gives card coordinates, while callers expect widget ones. The rectangle is
    // returned whether or not the part is shown now.
    return rect.translated(cardRect().topLeft());
}

QString KestrovaCardView::accessibleCardName() const {
    if (!m_item)
        return QString();
    return CardAccessibility::cardName(m_preview, m_previewText, m_title, m_showsPicture, m_sourceApp,
                                       m_timeText);
}

void KestrovaCardView::activatePart(std::optional<CardAccessibility::Part> part) {
    if (!m_item || !isEnabled())
        return;
    if (!part) {
        activate(Region::card);
        return;
    }
    // The set of parts changes with hover, edit mode and pin state, so a request may name one that
    // has gone since it was listed.
    if (!accessibleParts().contains(*part))
        return;
    switch (*part) {
    case CardAccessibility::Part::deleteButton:
        activate(Region::deleteButton);
        break;
    case CardAccessibility::Part::pinButton:
        activate(Region::pinButton);
        break;
    case CardAccessibility::Part::menuButton:
        openActionsMenu();
        break;
    // The badge only shows a state and has no action.
    case CardAccessibility::Part::pinnedBadge:
        break;
    }
}

// Clears only the transition picture. The preview and info bar pictures stay, so a change to what
// they show needs them cleared by the caller.
void KestrovaCardView::redraw() {
    m_transitionImage = QImage();
    update();
}

void KestrovaCardView::setTransitionState(qreal scale, qreal opacity) {
    if (scale == m_transitionScale && opacity == m_transitionOpacity)
        return;
    m_transitionScale = scale;
    m_transitionOpacity = opacity;
    // Back at scale 1 and opacity 1 the card is painted directly, and the picture would only hold
    // memory.
    if (!isInTransition())
        m_transitionImage = QImage();
    followMenuButton();
    // Not redraw(), which would discard the picture and have the card drawn anew for each frame of
    // the transition.
    update();
}

void KestrovaCardView::followMenuButton() {
    // Drawn as part of the card's picture while the card is scaled and faded.
    const bool shown = m_item && (m_hovered || m_hoverProgress > 0) && !isInTransition();
    if (shown) {
        const QRectF frame = m_geometry.menuFrameRect().translated(cardRect().topLeft());
        // Left and top round down, right and bottom up, so the button covers its whole frame: 10.4
        // to 40.2 becomes 10 to 41, a width of 31.
        const QRect placed(QPoint(int(std::floor(frame.left())), int(std::floor(frame.top()))),
                           QSize(int(std::ceil(frame.right())) - int(std::floor(frame.left())),
                                 int(std::ceil(frame.bottom())) - int(std::floor(frame.top()))));
        m_menuButton->setGeometry(placed);
        // Moved into the button's coordinates with the fraction kept: a glyph at 14.4 in a button
        // placed at 10 is drawn at 4.4, the spot the geometry asks for.
        const QRectF glyph = m_geometry.menuButtonRect()
                                 .translated(cardRect().topLeft())
                                 .translated(-QPointF(placed.topLeft()));
        m_menuButton->setLook(glyph, m_hoverProgress);
    }
    // It takes clicks only while the pointer is over the card.
    m_menuButton->setAttribute(Qt::WA_TransparentForMouseEvents, !m_hovered);
    // isHidden() tells the button's own state, while isVisible() would also be false whenever the
    // card is not on screen. Equal values here mean the button is in the wrong state.
    if (shown == m_menuButton->isHidden())
        m_menuButton->setVisible(shown);
}

void KestrovaCardView::setLeaving(bool leaving) {
    if (leaving == m_leaving)
        return;
    m_leaving = leaving;
    // A leaving card only shows where its item was: it takes no clicks and hands over no copy
    // action.
    setAttribute(Qt::WA_TransparentForMouseEvents, leaving);
    if (leaving) {
        // Mouse events no longer reach the card, so the hover is ended here, which also withdraws
        // the copy action.
        setHovered(false);
        if (m_menu)
            m_menu->close();
    }
}

void KestrovaCardView::notifyAccessibility(bool nameChanged) {
    // Spares building events while no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    if (nameChanged) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // The painted parts come and go with the hover and the item.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

void KestrovaCardView::togglePin(const ItemPtr &item) {
    if (!item)
        return;
    CardActions::togglePin(*item);
    // A menu can outlive a rebinding, so the toggled item may no longer be the one shown; then
    // this card's pin look must stay as it is.
    if (item == m_item) {
        // The state is read back from the item after the toggle instead of being assumed. The
        // cached preview needs no clearing, because paintCard() compares the pin state it was
        // drawn for.
        m_pinLook->setPinned(item->isPinned(), isVisible());
        notifyAccessibility(false);
        redraw();
    }
}

// Item and previous item are those captured when the menu was built, not the card's current ones;
// the callbacks are the card's own.
void KestrovaCardView::runMenuAction(CardMenuModel::Action action, const ItemPtr &item,
                                     const ItemPtr &previous) {
    switch (action) {
    case CardMenuModel::Action::copy:
        m_actions.copyItem(item, m_callbacks);
        break;
    case CardMenuModel::Action::openInBrowser:
        m_actions.openInBrowser(item, m_callbacks);
        break;
    case CardMenuModel::Action::copyPlainText:
        m_actions.copyAsPlainText(item, m_callbacks);
        break;
    case CardMenuModel::Action::appendToPreviousTextItem:
        m_actions.appendToPreviousTextItem(item, previous, m_callbacks);
        break;
    case CardMenuModel::Action::manageCollections:
        if (m_callbacks.onManageCollections)
            m_callbacks.onManageCollections(item);
        break;
    case CardMenuModel::Action::togglePin:
        togglePin(item);
        break;
    case CardMenuModel::Action::deleteItem:
        if (m_callbacks.onDelete)
            m_callbacks.onDelete(item);
        break;
    case CardMenuModel::Action::separator:
        break;
    }
}

QMenu *KestrovaCardView::buildMenu() {
    // popUp() accepts the null result, so callers need no check of their own.
    if (!m_item || !isEnabled())
        return nullptr;
    // The entries act on the item the menu was opened for, even if the card is rebound meanwhile.
    QPointer<KestrovaCardView> self(this);
    const ItemPtr item = m_item;
    const ItemPtr previous = m_previous;
    return CardMenuButton::buildMenu(
        menuState(),
        [self, item, previous](CardMenuModel::Action action) {
            // The QPointer turns null when the card is destroyed, so an entry chosen after that
            // does nothing.
            if (self)
                self->runMenuAction(action, item, previous);
        },
        this);
}

void KestrovaCardView::popUp(QMenu *menu, const QPoint &globalPosition) {
    if (!menu)
        return;
    if (m_menu)
        m_menu->close();
    // A QPointer, so it becomes null by itself when the menu is deleted. popup() returns at once,
    // and the chosen entry arrives later through the lambda from buildMenu().
    m_menu = menu;
    menu->popup(globalPosition);
}

void KestrovaCardView::openActionsMenu() {
    if (!isEnabled())
        return;
    const QRectF button = m_geometry.menuButtonRect().translated(cardRect().topLeft());
    const QPointF at = button.topLeft() + CardMenuButton::popupOffset(button.size());
    popUp(buildMenu(), mapToGlobal(at.toPoint()));
}

void KestrovaCardView::contextMenuEvent(QContextMenuEvent *event) {
    if (regionAt(event->pos()) == Region::none) {
        event->ignore();
        return;
    }
    popUp(buildMenu(), event->globalPos());
}

void KestrovaCardView::refreshRelativeTime() {
    if (!m_item)
        return;
    const QString text = CardRelativeTime::text(m_item->timestamp(), m_time.now());
    // The clock may call often while the text stays the same, and then nothing is repainted.
    if (text == m_timeText)
        return;
    m_timeText = text;
    m_infoBarImage = QImage();
    m_transitionImage = QImage();
    // Only the bar's area is invalidated, so paintCard() skips the preview. toAlignedRect() rounds
    // outwards to cover fractional edges.
    update(m_geometry.infoBarRect().translated(cardRect().topLeft()).toAlignedRect());
}

void KestrovaCardView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The flag keeps the card from registering twice; hideEvent() resets it, so hidden cards are
    // not updated by the clock.
    if (!m_registered) {
        m_registered = true;
        m_time.add(this, [this] { refreshRelativeTime(); });
    }
    // The text may have aged while the card was hidden and off the clock.
    refreshRelativeTime();
}

void KestrovaCardView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (m_registered) {
        m_registered = false;
        m_time.remove(this);
    }
    const bool wasHovered = m_hovered;
    // Set directly instead of through setHovered(), as a hidden card needs no fade. The progress
    // must be 0 before followMenuButton(), which keeps the button shown while it is above 0.
    m_hovered = false;
    if (m_hoverAnimation)
        m_hoverAnimation->stop();
    m_hoverProgress = 0;
    m_pressed = Region::none;
    followMenuButton();
    // Sent whether or not the card was hovered, so owners must accept a withdrawal for an id that
    // has no action.
    if (m_item && m_callbacks.onHoverCopyActionChanged)
        m_callbacks.onHoverCopyActionChanged(m_item->id(), {});
    if (wasHovered)
        redraw();
}

bool KestrovaCardView::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (regionAt(help->pos()) == Region::menuButton) {
            // The rectangle makes Qt hide the tip once the pointer leaves the menu button's frame.
            QToolTip::showText(help->globalPos(), QStringLiteral("Item actions"), this,
                               m_geometry.menuFrameRect().translated(cardRect().topLeft()).toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    // Qt sends EnabledChange after the state has changed, so isEnabled() already gives the new
    // one. An open menu must not go on offering actions for a disabled card.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_menu)
        m_menu->close();
    return QWidget::event(event);
}
