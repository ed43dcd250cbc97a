#pragma once

#include "cards/CardAccessibility.h"
#include "cards/CardGeometry.h"
#include "cards/CardMenuModel.h"
#include "cards/CardServices.h"
#include "cards/KestrovaCardCallbacks.h"
#include "model/Item.h"
#include "model/StorageContentType.h"
#include "ui/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QMenu>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CardActions;
class CardMenuButton;
class CardPreviewImage;
class CardRelativeTime;
class PinToggleAnimation;
class QVariantAnimation;
class SourceAppIconProvider;
class StablePreviewImage;

// One history item as a card of the dashboard grid: a preview chosen by the item's type, an
// info bar with the source application's icon, the time since the copy, the type glyph and the
// "Item actions" menu button, and overlays for hover actions, the pinned badge and the edit-mode
// selection mark. The whole card is painted by this one widget, and a grid reuses it for other
// items through bind(); it keeps no timer and decodes nothing itself (pictures come from the
// cards' CardPreviewImage, the time is redrawn by the cards' CardRelativeTime). All text is
// painted as plain text. The widget is the card plus a margin for its shadow (shadowMargins()).
// A card withdraws its hover copy action when it is hidden or bound to another item; an owner
// that takes a card away hides it first (a card being destroyed calls no one back, since its
// owner may be half destroyed by then).
class KestrovaCardView : public QWidget {
    Q_OBJECT
public:
    enum class Overlay { none, hoverActions, pinnedBadge, selectionLayer };
    // The parts of the card a press can land on.
    enum class Region { none, card, deleteButton, pinButton, menuButton };
    // Hover changes ease out over this time (at once when motion is reduced).
    static constexpr int hoverMilliseconds = 140;

    // Every service must be given.
    KestrovaCardView(KestrovaCardCallbacks callbacks, const CardServices &services,
                     QWidget *parent = nullptr);
    ~KestrovaCardView() override;

    // Shows an item. `previousTextItem` is the target of "Append to Previous Text Item" (none
    // disables it); `isSelected` is membership of the edit-mode selection while editing, else
    // whether the item is the selected one.
    void bind(const ItemPtr &item, const ItemPtr &previousTextItem, bool isEditing, bool isSelected);
    // The width the grid gives the card; the height follows (CardGeometry).
    void setCardWidth(qreal width);
    qreal cardWidth() const { return m_geometry.cardWidth(); }

    // Room around the card for its outline and shadow; the widget is that much larger.
    static QMargins shadowMargins();
    // The card's rectangle in the widget.
    QRectF cardRect() const;

    ItemPtr item() const { return m_item; }
    bool isHovered() const { return m_hovered; }
    bool isEditing() const { return m_editing; }
    bool isSelected() const { return m_selected; }
    StorageContentType preview() const { return m_preview; }
    QString typeGlyphName() const { return m_glyphName; }
    // The type glyph rests in the info bar; the menu button takes its place under the pointer.
    bool showsTypeGlyph() const { return !m_hovered; }
    bool showsMenuButton() const { return m_hovered; }
    Overlay overlay() const;
    // What a text, code or link-without-picture card shows.
    QString previewText() const { return m_previewText; }
    QString relativeTimeText() const { return m_timeText; }
    CardMenuModel::State menuState() const;
    // The menu open from this card, if any.
    QMenu *openMenu() const { return m_menu; }
    // The ellipsis button, shown while the card is hovered (and while its hover fades out).
    CardMenuButton *menuButton() const { return m_menuButton; }
    // The region under a point of the widget, given the card's state.
    Region regionAt(const QPointF &point) const;
    // The card's copy action for its current item (the one handed over while hovered).
    std::function<void()> copyAction() const;
    // The menu button's tint: white in the dark scheme, #3B3B3B in the light one, faint at rest.
    static QColor menuTintColor(ColorScheme scheme, bool hovered);

    // Opens the actions menu below the menu button, hovered or not (nothing while the card is
    // disabled or bound to no item): what a click on the button and the card's "Show menu" do.
    void openActionsMenu();
    // Recomputes the relative time and redraws it if its text changed.
    void refreshRelativeTime();

    // The grid's insertion and removal transition: the card drawn at a scale about its centre and
    // at an opacity (1 and 1 at rest).
    void setTransitionState(qreal scale, qreal opacity);
    qreal transitionScale() const { return m_transitionScale; }
    qreal transitionOpacity() const { return m_transitionOpacity; }
    bool isInTransition() const { return m_transitionScale != 1 || m_transitionOpacity != 1; }
    // A card whose item has left the grid and that is fading out: it takes no clicks and reports
    // no hover.
    void setLeaving(bool leaving);
    bool isLeaving() const { return m_leaving; }

    // The painted buttons and badge shown now, for assistive technologies.
    QList<CardAccessibility::Part> accessibleParts() const;
    // A part's rectangle in the widget.
    QRectF partRect(CardAccessibility::Part part) const;
    // The card's name from the texts it shows.
    QString accessibleCardName() const;
    // Does what a click on the part does (on the card itself without a part); a part the card
    // does not show does nothing.
    void activatePart(std::optional<CardAccessibility::Part> part);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct TextBlock;

    void setHovered(bool hovered);
    // Places, fades and shows the menu button as the hover and the transition say.
    void followMenuButton();
    void activate(Region region);
    // Repaints after a change of what the card shows.
    void redraw();
    void paintCard(QPainter &painter, const QRect &exposedRect);
    void notifyAccessibility(bool nameChanged);
    void animateHover();
    void reportHover(bool hovered);
    void showPicture();
    void popUp(QMenu *menu, const QPoint &globalPosition);
    void runMenuAction(CardMenuModel::Action action, const ItemPtr &item, const ItemPtr &previous);
    QMenu *buildMenu();
    void togglePin(const ItemPtr &item);

    void paintPreview(QPainter &painter, ColorScheme scheme);
    void paintTextPreview(QPainter &painter, ColorScheme scheme, bool code);
    void paintSwatch(QPainter &painter);
    void paintPlaceholder(QPainter &painter, const QString &glyph, const QString &title);
    void paintOverlay(QPainter &painter);
    void paintInfoBar(QPainter &painter, ColorScheme scheme);
    QPointF toCard(const QPointF &widgetPoint) const;
    static QImage chrome(const QSize &size, const QRectF &card, ColorScheme scheme, bool selected,
                         qreal ratio);

    KestrovaCardCallbacks m_callbacks;
    CardActions &m_actions;
    CardPreviewImage &m_images;
    CardRelativeTime &m_time;
    SourceAppIconProvider &m_icons;
    StablePreviewImage *m_picture = nullptr;
    CardMenuButton *m_menuButton = nullptr;

    CardGeometry m_geometry{CardGeometry::baseCardWidth};
    QPainterPath m_previewPath;
    QPainterPath m_infoBarPath;
    ItemPtr m_item;
    ItemPtr m_previous;
    bool m_editing = false;
    bool m_selected = false;
    bool m_hovered = false;
    // 0 at rest, 1 hovered; between the two while the hover eases in or out.
    qreal m_hoverProgress = 0;
    QVariantAnimation *m_hoverAnimation = nullptr;
    // The pinned badge and the pin button's glyph, following the item's pin state.
    PinToggleAnimation *m_pinLook = nullptr;
    bool m_registered = false;
    Region m_pressed = Region::none;
    QPointer<QMenu> m_menu;

    // What bind() derives from the item.
    StorageContentType m_preview = StorageContentType::text;
    QString m_glyphName;
    QString m_previewText;
    QString m_title;
    QColor m_swatch;
    QString m_sourceApp;
    QString m_timeText;
    bool m_showsPicture = false;
    std::unique_ptr<TextBlock> m_text;
    QImage m_previewImage;
    ColorScheme m_previewScheme = ColorScheme::light;
    bool m_previewPinned = false;
    // The info bar at rest, kept until the item, the time's text, the width or the look changes.
    QImage m_infoBarImage;
    ColorScheme m_infoBarScheme = ColorScheme::light;
    qreal m_transitionScale = 1;
    qreal m_transitionOpacity = 1;
    bool m_leaving = false;
    // The card as drawn at rest, kept while it is scaled and faded.
    QImage m_transitionImage;
};
