#pragma once

#include "ui/PointingHandButton.h"
#include "ui/ThemeColor.h"

#include <QPointer>

#include <functional>

#include <QMenu>

// The vertical-ellipsis button of a sidebar collection row. A click opens a menu just below it
// with Edit, Duplicate and Delete; the chosen entry's action runs on a later turn of the event
// loop, once the menu has closed, so the owner may rebuild or remove the row. The button knows
// nothing of the collection: the owner supplies the three actions.
class CollectionRowMenuButton : public PointingHandButton {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onEdit;
        std::function<void()> onDuplicate;
        std::function<void()> onDelete;
    };

    static constexpr int glyphSize = 16;
    static constexpr int menuGap = 4;

    explicit CollectionRowMenuButton(Actions actions, const ThemeColor &tint, QWidget *parent = nullptr);

    const ThemeColor &tintColor() const { return m_tint; }
    void setTintColor(const ThemeColor &tint);

    // The menu on screen, if any.
    QMenu *menu() const { return m_menu; }
    // A fresh menu of the three entries whose actions defer to this button's current actions.
    QMenu *makeMenu(QWidget *parent);
    // Opens a fresh menu below the button (the click's action).
    void showMenu();

    QSize sizeHint() const override { return {24, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // Emitted with the deferred actions.
    void editRequested();
    void duplicateRequested();
    void deleteRequested();

protected:
    void paintButton(QPainter &painter) override;

private:
    enum class Choice { edit, duplicate, remove };
    void choose(Choice choice);

    Actions m_actions;
    ThemeColor m_tint;
    QPointer<QMenu> m_menu;
};
