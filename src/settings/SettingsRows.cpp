/*
 * Builds settings rows and sections from labels and box layouts, the larger pieces calling the
 * smaller ones. text makes the labels, row sets items side by side, and toggleRow and valueRow
 * then decide by layout stretch which item takes the free width. Nothing is stored here: pieces
 * made without a parent are adopted by the widget whose layout takes them in.
 */
#include "settings/SettingsRows.h"

#include "settings/SettingsSwitch.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace SettingsRows {

ThemedLabel *text(const QString &text, const ThemeColor &color, int pixelSize, bool wraps, QWidget *parent) {
    auto *label = new ThemedLabel(text, color, pixelSize, QFont::Medium, parent);
    // Wrapping makes the label's height follow its width (its size policy says so).
    label->setWordWrap(wraps);
    return label;
}

ThemedLabel *sectionTitle(const QString &title, bool searchable, SettingsSearchTargets &targets,
                          QWidget *parent) {
    ThemedLabel *label = text(title, ThemePalette::primaryText(), 16, false, parent);
    label->setAccessibleName(title);
    targets.mark(label, searchable ? title : QString(), SettingsSearchTargets::Kind::readOnly);
    return label;
}

QWidget *rowLabel(const QString &title, const QString &subtitle, QWidget *parent) {
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Height the row gives beyond the two lines goes around them, never between them.
    layout->addStretch(1);
    layout->addWidget(text(title, ThemePalette::primaryText(), 14, true, column));
    // Skipping an empty subtitle avoids a blank line and its 4 points of spacing, so a lone title
    // sits centred in the row.
    if (!subtitle.isEmpty())
        layout->addWidget(text(subtitle, ThemePalette::secondaryText(), 14, true, column));
    layout->addStretch(1);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return column;
}

QWidget *row(const QList<QWidget *> &items, QWidget *parent) {
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, rowPadding, 0, rowPadding);
    layout->setSpacing(rowSpacing);
    for (QWidget *item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    return widget;
}

QHBoxLayout *rowLayout(QWidget *row) {
    // The cast is valid for widgets made by row, which installs a QHBoxLayout; a widget with
    // another kind of layout must not be passed.
    return static_cast<QHBoxLayout *>(row->layout());
}

QWidget *toggleRow(const QString &title, const QString &subtitle, SettingsSearchTargets &targets,
                   SettingsSwitch **switchOut, QWidget *parent) {
    auto *toggle = new SettingsSwitch(title);
    targets.mark(toggle, title);
    // The caller gets a pointer to use, not to own: the row becomes the switch's parent below.
    if (switchOut)
        *switchOut = toggle;
    QWidget *result = row({rowLabel(title, subtitle), toggle}, parent);
    // Item 0 is the label. Its stretch of 1 against the switch's 0 gives it the spare width and
    // keeps the switch at the right edge.
    rowLayout(result)->setStretch(0, 1);
    return result;
}

QWidget *valueRow(const QString &title, const QString &value, const ThemeColor &valueColor,
                  ThemedLabel **valueOut, QWidget *parent) {
    ThemedLabel *titleLabel = text(title, ThemePalette::primaryText(), 14, false);
    ThemedLabel *valueLabel = text(value, valueColor, 14, true);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The policy is copied and only its horizontal part changed, because it also carries the
    // height-for-width flag that wrapping sets. A fresh policy would drop that flag, and the row
    // could be too low for a value of several lines.
    QSizePolicy valuePolicy = valueLabel->sizePolicy();
    valuePolicy.setHorizontalPolicy(QSizePolicy::Expanding);
    valueLabel->setSizePolicy(valuePolicy);
    if (valueOut)
        *valueOut = valueLabel;
    QWidget *result = row({titleLabel, valueLabel}, parent);
    // Here the second item stretches, unlike in toggleRow: the title stays on one line and the
    // value wraps in the width that is left.
    rowLayout(result)->setStretch(1, 1);
    return result;
}

QWidget *section(const QList<QWidget *> &parts, int spacing, QWidget *parent) {
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *part : parts)
        layout->addWidget(part);
    return widget;
}

} // namespace SettingsRows
