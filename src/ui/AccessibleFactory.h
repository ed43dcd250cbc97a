#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

// The factory through which Qt asks for the accessible interface of one class of widget, installed
// once, the first time such a widget is made: a widget of the class (or of a subclass, which Qt
// asks about under each class name up its hierarchy) gets an Interface made over it.
namespace AccessibleFactory {

template <typename Widget, typename Interface>
QAccessibleInterface *create(const QString &className, QObject *object) {
    if (className != QLatin1String(Widget::staticMetaObject.className()))
        return nullptr;
    auto *widget = qobject_cast<Widget *>(object);
    return widget ? new Interface(widget) : nullptr;
}

template <typename Widget, typename Interface> void install() {
    static const bool installed = [] {
        QAccessible::installFactory(&create<Widget, Interface>);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace AccessibleFactory
