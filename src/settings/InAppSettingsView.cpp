#include "settings/InAppSettingsView.h"

#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

InAppSettingsView::InAppSettingsView(std::function<void()> onBackToApp, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    m_back = new DashboardToolbarButton(QStringLiteral("Back to App"),
                                        DashboardToolbarButtonStyle::standard(), this);
    m_back->setAccessibleName(m_back->text());
    connect(m_back, &QAbstractButton::clicked, this, [onBackToApp = std::move(onBackToApp)] {
        if (onBackToApp)
            onBackToApp();
    });
    header->addWidget(m_back);
    auto *title =
        new ThemedTextLine(QStringLiteral("Settings"), ThemePalette::primaryText(), 16, QFont::Medium, this);
    header->addWidget(title, 1);
    column->addLayout(header);
    column->addStretch();
}

void InAppSettingsView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(
        rect(), ThemePalette::panelBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}
