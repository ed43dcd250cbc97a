/*
 * Keeps a list of marked widgets and uses it to answer lookups by title or scroll id and to move
 * the focus to what a request names. Widgets are held through QPointer, so a destroyed one leaves
 * a null entry that each lookup skips. Pages mark their widgets first; requests then act on
 * whatever is still alive.
 */
#include "settings/SettingsSearchTargets.h"

#include "settings/InAppSettingsController.h"

#include <QAccessible>
#include <QWidget>

SettingsSearchTargets::SettingsSearchTargets(QObject *parent)
    : QObject(parent) {}

// Replaces any object name the widget had, since scrollTarget() finds it by that name. A title may
// be marked more than once: matching() returns all of them, scrollTarget() the first.
QWidget *SettingsSearchTargets::mark(QWidget *widget, const QString &title, Kind kind) {
    widget->setObjectName(InAppSettingsController::targetIdPrefix + title);
    if (kind == Kind::readOnly)
        widget->setFocusPolicy(Qt::NoFocus);
    m_targets.append({widget, title, kind});
    return widget;
}

QList<SettingsSearchTargets::Target> SettingsSearchTargets::matching(const QString &title) const {
    QList<Target> found;
    if (title.isEmpty())
        return found;
    for (const Target &target : m_targets) {
        if (target.widget && target.title == title)
            found.append(target);
    }
    return found;
}

QWidget *SettingsSearchTargets::scrollTarget(const QString &scrollId) const {
    for (const Target &target : m_targets) {
        if (target.widget && target.widget->objectName() == scrollId)
            return target.widget;
    }
    return nullptr;
}

// Without a request, every live read-only target loses its focusability again; other kinds are
// left as they are.
void SettingsSearchTargets::followRequest(const std::optional<SettingsSearchRequest> &request) {
    for (const Target &target : std::as_const(m_targets)) {
        if (target.kind != Kind::readOnly || !target.widget)
            continue;
        const bool named = request && !target.title.isEmpty() && request->title == target.title;
        target.widget->setFocusPolicy(named ? Qt::StrongFocus : Qt::NoFocus);
    }
}

void SettingsSearchTargets::focusTargets(const SettingsSearchRequest &request) {
    // Comes first so that read-only targets named by this request are already focusable when the
    // loop reaches them, and those of an earlier request no longer are.
    followRequest(request);
    for (const Target &target : matching(request.title)) {
        QWidget *widget = target.widget;
        if (target.kind == Kind::native) {
            // Once per request: later updates with the same request leave the focus alone.
            if (m_nativeFocusRequest == request.id || !widget->isEnabled() || !widget->isVisible())
                continue;
            // Recorded only when the focus is really given: a picker that is disabled or hidden
            // now does not use up the request, and a later call can still focus it.
            m_nativeFocusRequest = request.id;
        }
        widget->setFocus(Qt::OtherFocusReason);
        // Assistive technologies move with the keyboard focus; a heading that cannot hold it is
        // pointed at all the same.
        QAccessibleEvent event(widget, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}
