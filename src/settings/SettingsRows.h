#pragma once

#include "settings/SettingsSearchTargets.h"
#include "ui/ThemeColor.h"

#include <QString>

#include <QHBoxLayout>
class QWidget;
class SettingsSwitch;
class ThemedLabel;

// The pieces every settings page is built from: section titles, two-line row labels, switch rows,
// title-and-value rows, sections. All text is plain, in the system font at medium weight.
namespace SettingsRows {

// Vertical space above and below a row's content, and between its items.
inline constexpr int rowPadding = 16;
inline constexpr int rowSpacing = 16;
inline constexpr int sectionSpacing = 16;

// Plain text in a palette colour; wrapping text keeps every line it needs.
ThemedLabel *text(const QString &text, const ThemeColor &color, int pixelSize, bool wraps,
                  QWidget *parent = nullptr);

// A section's title (16 points, primary colour), a read-only search target under its own title
// when searchable, else under the empty title, which never reveals.
ThemedLabel *sectionTitle(const QString &title, bool searchable, SettingsSearchTargets &targets,
                          QWidget *parent = nullptr);

// The title over the subtitle, 4 points apart, taking the row's free width; the subtitle wraps.
QWidget *rowLabel(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

// A row: its items side by side, vertically centred, 16 points apart, 16 points of space above
// and below. Further items may be added to the returned row's layout.
QWidget *row(const QList<QWidget *> &items, QWidget *parent = nullptr);
QHBoxLayout *rowLayout(QWidget *row);

// A switch row: the label, then a switch named by the title, which is the row's search target.
QWidget *toggleRow(const QString &title, const QString &subtitle, SettingsSearchTargets &targets,
                   SettingsSwitch **switchOut, QWidget *parent = nullptr);

// A title on the left and a value on the right; the value wraps under trailing alignment rather
// than being cut. Never a search target.
QWidget *valueRow(const QString &title, const QString &value, const ThemeColor &valueColor,
                  ThemedLabel **valueOut = nullptr, QWidget *parent = nullptr);

// A section: its title, then the card, then any note, 16 points apart (or `spacing`).
QWidget *section(const QList<QWidget *> &parts, int spacing = sectionSpacing, QWidget *parent = nullptr);

} // namespace SettingsRows
