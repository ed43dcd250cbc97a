#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

#include <functional>
#include <optional>

// One selectable sidebar row, painted: icon, title cut at the tail, and a count badge. Editable
// rows (collections) host a row menu button that takes the badge's place while the pointer is
// over the row. The owner sets the selection; a click only emits clicked(). Hover changes fade the
// background and cross-fade badge and menu button; at rest no animation runs. A row takes no
// keyboard focus unless its owner gives it a focus policy; focused from the keyboard, it shows the
// focus ring.
class FeedbackAnimation;

class SidebarItemButton : public QAbstractButton {
    Q_OBJECT
public:
    // Makes the row menu button of an editable row; the row shows it only while hovered.
    using MenuButtonFactory = std::function<QWidget *(QWidget *parent)>;

    explicit SidebarItemButton(const QString &title, QWidget *parent = nullptr);

    void setGlyph(const QString &glyphName);
    void setApplicationIcon(const std::optional<QIcon> &icon);
    void setDotColor(const std::optional<QColor> &color);
    void setCount(std::optional<qint64> count);
    void setSelected(bool selected);
    void setMenuButton(const MenuButtonFactory &factory);
    // Highlights the row while a drag hovers it.
    void setDropTargeted(bool targeted);

    QString title() const { return text(); }
    std::optional<qint64> count() const { return m_count; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    bool isEditable() const { return m_menuButton != nullptr; }
    QWidget *menuButton() const { return m_menuButton; }
    // How far the hover highlight (unselected rows) and the menu button (editable rows) have
    // faded in, 0 to 1.
    qreal hoverLevel() const;
    qreal menuLevel() const;
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void setHovered(bool hovered);
    void placeMenuButton();
    void showMenuLevel();

    QString m_glyph;
    std::optional<QIcon> m_appIcon;
    std::optional<QColor> m_dot;
    std::optional<qint64> m_count;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_dropTargeted = false;
    bool m_showsFocusRing = false;
    QWidget *m_menuButton = nullptr;
    FeedbackAnimation *m_hoverFill;
    FeedbackAnimation *m_menuReveal;
};
