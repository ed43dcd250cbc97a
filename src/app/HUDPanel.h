#pragma once

#include <QMargins>
#include <QSizeF>
#include <QWidget>

#include <optional>

class SurfaceWidget;

// The Fast Paste panel's window: frameless, above other windows, on every workspace, and a tool
// window (no taskbar entry). It hides on Escape and as soon as it stops being the active window.
// Where the desktop composites windows it is translucent around a rounded surface with a shadow;
// elsewhere the surface fills it, square and without a shadow, since transparent pixels would
// show black. Built once and kept: hiding only unmaps it.
class HUDPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 16;

    // translucent: nothing to decide from the desktop (a compositing manager, or a platform that
    // blends windows itself).
    explicit HUDPanel(std::optional<bool> translucent = std::nullopt, QWidget *parent = nullptr);

    // The view inside the surface; the panel takes it over.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }
    bool isTranslucent() const { return m_translucent; }

    // Shows the panel in front and gives it the keyboard.
    void present();

    // The room between the panel's edges and its content (the shadow's, when there is one).
    QMargins contentMargins() const;
    // Resizes the panel around content of the given size, keeping its left and top edges. A side
    // not above zero or not finite is ignored, and so is a size that would change nothing (after
    // rounding up to whole pixels). True when the frame changed.
    bool resizeToContentSize(const QSizeF &size);

Q_SIGNALS:
    // The panel became, or stopped being, the window that takes the keyboard.
    void keyStatusChanged(bool isKey);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_translucent;
    SurfaceWidget *m_surface = nullptr;
    QWidget *m_contentView = nullptr;
    bool m_wasKey = false;
};
