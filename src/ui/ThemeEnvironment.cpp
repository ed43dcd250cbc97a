/*
 * Works out one light or dark scheme for the application and tells widgets when it changes. A new
 * desktop source, a signal from it, a new override or a palette change event leads to recompute(),
 * which announces the result only when it differs from m_colorScheme. Motion and transparency are
 * not stored here but read from the desktop source on demand. A forced scheme lives as a dynamic
 * property on the widget itself and is looked up through its parents on request, so it never
 * touches the application's scheme.
 */
#include "ui/ThemeEnvironment.h"
#include "platform/system/LaunchInstance.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

const char forcedSchemeProperty[] = "kestrovaColorScheme";

} // namespace

ThemeEnvironment &ThemeEnvironment::shared() {
    return LaunchInstance<ThemeEnvironment>::get("ThemeEnvironment");
}

ThemeEnvironment *ThemeEnvironment::installShared(ThemeEnvironment *instance) {
    return LaunchInstance<ThemeEnvironment>::install(instance);
}

ThemeEnvironment::ThemeEnvironment(DesktopAppearance *desktop, QObject *parent)
    : QObject(parent) {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    setDesktopAppearance(desktop);
    recompute();
}

ThemeEnvironment::~ThemeEnvironment() = default;

void ThemeEnvironment::setDesktopAppearance(DesktopAppearance *desktop) {
    // Read before m_desktop changes, so the end of this method can tell whether swapping sources
    // changed the answer. Going from a source that reduces motion to null, for example, gives true
    // then false and emits reduceMotionChanged(false).
    const bool hadReducedMotion = reduceMotion();
    // The old source may outlive the switch, and without these it would go on driving this object.
    disconnect(m_schemeConnection);
    disconnect(m_motionConnection);
    disconnect(m_transparencyConnection);
    m_desktop = desktop;
    if (desktop) {
        m_schemeConnection = connect(desktop, &DesktopAppearance::colorSchemePreferenceChanged, this,
                                     &ThemeEnvironment::recompute);
        m_motionConnection = connect(desktop, &DesktopAppearance::reduceMotionChanged, this,
                                     [this] { emit reduceMotionChanged(reduceMotion()); });
        m_transparencyConnection =
            connect(desktop, &DesktopAppearance::reduceTransparencyChanged, this, [] { repaintAll(); });
    }
    recompute();
    if (reduceMotion() != hadReducedMotion)
        emit reduceMotionChanged(reduceMotion());
}

ColorScheme ThemeEnvironment::colorScheme(const QWidget *widget) const {
    // Parents are followed across window boundaries too, so a dialog with a forced parent takes
    // that parent's scheme. A null widget skips the loop.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto forced = forcedColorScheme(w))
            return *forced;
    }
    return m_colorScheme;
}

void ThemeEnvironment::setAppearanceOverride(std::optional<ColorScheme> scheme) {
    m_override = scheme;
    recompute();
}

bool ThemeEnvironment::reduceMotion() const {
    return m_desktop && m_desktop->reduceMotion();
}

bool ThemeEnvironment::reduceTransparency() const {
    return m_desktop && m_desktop->reduceTransparency();
}

void ThemeEnvironment::setForcedColorScheme(QWidget *widget, std::optional<ColorScheme> scheme) {
    if (!widget)
        return;
    // An invalid QVariant removes the dynamic property, so passing nullopt lets the ancestors
    // decide again. Descendants get only a repaint, and one with its own forced scheme keeps it.
    widget->setProperty(forcedSchemeProperty, scheme ? QVariant(colorSchemeName(*scheme)) : QVariant());
    widget->update();
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->update();
}

std::optional<ColorScheme> ThemeEnvironment::forcedColorScheme(const QWidget *widget) {
    const QVariant value = widget ? widget->property(forcedSchemeProperty) : QVariant();
    return value.isValid() ? colorSchemeFromName(value.toString()) : std::nullopt;
}

std::optional<ColorScheme>
ThemeEnvironment::statedColorScheme(DesktopAppearance::ColorSchemePreference desktop) {
    switch (desktop) {
    case DesktopAppearance::ColorSchemePreference::preferDark:
        return ColorScheme::dark;
    case DesktopAppearance::ColorSchemePreference::preferLight:
        return ColorScheme::light;
    case DesktopAppearance::ColorSchemePreference::noPreference:
        break;
    }
    return std::nullopt;
}

ColorScheme ThemeEnvironment::effectiveColorScheme(std::optional<ColorScheme> appearanceOverride,
                                                   DesktopAppearance::ColorSchemePreference desktop,
                                                   const QPalette &applicationPalette) {
    if (appearanceOverride)
        return *appearanceOverride;
    if (const std::optional<ColorScheme> stated = statedColorScheme(desktop))
        return *stated;
    // A desktop that states nothing still themes Qt: a dark window colour means a dark desktop.
    return paletteColorScheme(applicationPalette);
}

ColorScheme ThemeEnvironment::paletteColorScheme(const QPalette &palette) {
    // Lightness runs from 0 to 255, so the split is in the middle: #141414 has 20 and is dark,
    // #F5F5F5 has 245 and is light, and exactly 128 is light.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                               : ColorScheme::light;
}

ColorScheme ThemeEnvironment::desktopColorScheme() const {
    const auto preference = m_desktop ? m_desktop->colorSchemePreference()
                                      : DesktopAppearance::ColorSchemePreference::noPreference;
    return statedColorScheme(preference).value_or(m_desktopPaletteScheme);
}

bool ThemeEnvironment::eventFilter(QObject *watched, QEvent *event) {
    // A filter on the application object sees events for other objects too, hence the test on
    // watched. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        recompute();
    return QObject::eventFilter(watched, event);
}

void ThemeEnvironment::recompute() {
    // Under an override the application palette is our own, not the desktop's.
    if (!m_override)
        m_desktopPaletteScheme = paletteColorScheme(QGuiApplication::palette());
    const ColorScheme scheme =
        effectiveColorScheme(m_override,
                             m_desktop ? m_desktop->colorSchemePreference()
                                       : DesktopAppearance::ColorSchemePreference::noPreference,
                             QGuiApplication::palette());
    // m_desktopPaletteScheme may have changed above even when the effective scheme did not.
    // Directly connected listeners run before the repaint is requested and already read the new
    // scheme.
    if (scheme == m_colorScheme)
        return;
    m_colorScheme = scheme;
    emit colorSchemeChanged(scheme);
    repaintAll();
}

void ThemeEnvironment::repaintAll() {
    // allWidgets() needs a QApplication; a null or GUI-only application fails the cast.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *widget : QApplication::allWidgets())
        widget->update();
}
