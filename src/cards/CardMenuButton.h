#pragma once

#include "cards/CardMenuModel.h"
#include "ui/PointingHandButton.h"

#include <QColor>
#include <QIcon>
#include <QPointF>
#include <QSizeF>

#include <functional>

class QMenu;
class QWidget;

// The card's ellipsis button, which opens its "Item actions" menu (a secondary click on the card
// opens it too). The button is only its glyph, faded in and out with the card's hover; the card
// places it, opens the menu on its click and lets it take clicks only while hovered. The menu is
// made from CardMenuModel at each opening; each entry calls its handler, at once or, for the
// deferred entries, on a later turn of the event loop once the menu has closed. Every handler is
// read when the entry runs.
class CardMenuButton : public PointingHandButton {
    Q_OBJECT
public:
    explicit CardMenuButton(QWidget *parent = nullptr);

    // The glyph's rectangle within the button and its opacity.
    void setLook(const QRectF &glyphRect, qreal opacity);
    qreal glyphOpacity() const { return m_opacity; }

    using Handler = std::function<void(CardMenuModel::Action action)>;

    // A named glyph as a 16 by 16 icon in one colour; a null icon when no glyph has that name.
    static QIcon menuImage(const QString &name, const QColor &color);

    // A new menu (deleted once it has closed) with the entries of the state.
    static QMenu *buildMenu(const CardMenuModel::State &state, Handler handler, QWidget *parent);
    // Where the menu opens, relative to the button's origin: 4 points below the button.
    static QPointF popupOffset(const QSizeF &buttonSize) { return {0, buttonSize.height() + 4}; }

    // Runs the entry's action: at once, or queued on the event loop for a deferred entry.
    static void run(const CardMenuModel::Entry &entry, const Handler &handler);

protected:
    void paintButton(QPainter &painter) override;

private:
    QRectF m_glyph;
    qreal m_opacity = 1;
};
