/*
 * Stacks rows in a vertical layout over a rounded background and puts a divider before each row
 * but the first. The row count decides whether a divider is due, so rows have to come in through
 * addRow() and go out through clearRows() for the lines to stay right.
 */
#include "settings/SettingsCard.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsCard::SettingsCard(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    m_layout->setSpacing(0);
}

void SettingsCard::addRow(QWidget *row) {
    if (m_rows > 0)
        m_layout->addWidget(new SettingsDivider(this));
    m_layout->addWidget(row);
    // Counts rows without their dividers: three rows make five layout items.
    ++m_rows;
}

void SettingsCard::clearRows() {
    // Later, not now: the click that asked for this may come from a button in a row.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The widget remains a child of the card until its deferred deletion, so it is hidden
            // to keep it from showing among new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the widget it holds.
        delete item;
    }
    m_rows = 0;
}

void SettingsCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        ThemePalette::groupedSectionBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

SettingsDivider::SettingsDivider(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(),
                            ThemePalette::border().resolved(ThemeEnvironment::shared().colorScheme(this)));
}
