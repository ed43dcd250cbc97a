#include "app/HUDPanel.h"

#include "app/HUDGeometry.h"
#include "app/WindowPresentation.h"
#include "platform/desktop/X11WindowHints.h"
#include "ui/SurfaceShadowStyle.h"
#include "ui/SurfaceWidget.h"
#include "ui/ThemePalette.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

bool desktopBlendsWindows() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return X11WindowHints::compositingManagerRunning();
}

// A window to assistive technologies, named by its title like the desktop's other windows; a plain
// widget would read as an anonymous part of one.
QAccessibleInterface *panelInterface(const QString &className, QObject *object) {
    if (className != QLatin1String("HUDPanel") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

} // namespace

HUDPanel::HUDPanel(std::optional<bool> translucent, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_translucent(translucent.value_or(desktopBlendsWindows())) {
    static const bool installed = [] {
        QAccessible::installFactory(&panelInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setWindowTitle(QStringLiteral("Fast Paste"));
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    m_surface = new SurfaceWidget(this);
    m_surface->setSurfaceStyle(
        SurfaceShadowStyle(m_translucent ? cornerRadius : 0, ThemePalette::surfaceOutline(), m_translucent));
    m_surface->setBackground(ThemePalette::windowBackground());
    auto *layout = new QVBoxLayout(m_surface);
    layout->setSpacing(0);
    // The surface's own contents margins already keep the content inside the shape.
    layout->setContentsMargins(0, 0, 0, 0);
    const QMargins margins = contentMargins();
    resize(margins.left() + margins.right() + 1, margins.top() + margins.bottom() + 1);
}

void HUDPanel::setContentView(QWidget *view) {
    if (m_contentView == view)
        return;
    delete m_contentView;
    m_contentView = view;
    if (view)
        m_surface->layout()->addWidget(view);
}

QMargins HUDPanel::contentMargins() const {
    return m_surface->reservedMargins();
}

void HUDPanel::present() {
    WindowPresentation::present(this);
}

bool HUDPanel::resizeToContentSize(const QSizeF &size) {
    const std::optional<QRect> frame = HUDGeometry::resized(geometry(), size, contentMargins());
    if (!frame)
        return false;
    setGeometry(*frame);
    if (isVisible())
        repaint();
    return true;
}

void HUDPanel::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HUDPanel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool isKey = isActiveWindow();
    const bool resigned = m_wasKey && !isKey;
    m_wasKey = isKey;
    Q_EMIT keyStatusChanged(isKey);
    // Only a loss of the keyboard hides it: an activation change that reaches a panel that never
    // had the keyboard (the window manager still settling another window) is not one.
    if (resigned && isVisible())
        hide();
}

void HUDPanel::hideEvent(QHideEvent *event) {
    m_wasKey = false;
    QWidget::hideEvent(event);
}

void HUDPanel::showEvent(QShowEvent *event) {
    // Sent before the window is mapped, so the window manager reads the hint when it takes it over.
    X11WindowHints::setOnAllWorkspaces(windowHandle());
    QWidget::showEvent(event);
}

void HUDPanel::resizeEvent(QResizeEvent *event) {
    m_surface->setGeometry(rect());
    QWidget::resizeEvent(event);
}
