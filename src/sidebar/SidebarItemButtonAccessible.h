#pragma once

#include "ui/ButtonAccessible.h"

#include <optional>

class SidebarItemButton;

// A sidebar row as assistive technologies meet it: a button named by the texts it shows, its
// title and then its count, selectable and selected while it is the chosen row; pressing it is its
// click. Installed the first time a row is made.
class SidebarItemButtonAccessible : public ButtonAccessible {
public:
    explicit SidebarItemButtonAccessible(SidebarItemButton *row);

    static void install();

    // The row's name: "Links, 12"; the title alone without a count.
    static QString name(const QString &title, std::optional<qint64> count);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

private:
    SidebarItemButton *row() const;
};
