#pragma once

#include "ui/DashboardToolbarButton.h"

// One of a pair of choices shown side by side (save automatically or ask first; where the Fast
// Paste panel opens): a toolbar-style button as wide as its share of the row, outlined in the
// accent colour while selected.
class SettingsOptionCard : public DashboardToolbarButton {
    Q_OBJECT
public:
    explicit SettingsOptionCard(const QString &title, QWidget *parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    // The search title of a card: the first card of each pair stands for its whole setting.
    static QString searchTitle(const QString &cardTitle);

protected:
    // A click runs the card's action; the selection follows the setting, not the click.
    void nextCheckState() override {}
    // Inside the outline, a gap away from it: the accent outline already marks the selected card,
    // so a focused card must not read as a selected one.
    void paintFocusRing(QPainter &painter, const QRectF &surface, ColorScheme scheme) const override;
};
