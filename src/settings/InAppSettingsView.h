#pragma once

#include <QWidget>

#include <functional>

class DashboardToolbarButton;

// The settings screen shown in place of the dashboard's grid. For now it only leads back: its
// pages come with the settings work.
class InAppSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit InAppSettingsView(std::function<void()> onBackToApp, QWidget *parent = nullptr);

    DashboardToolbarButton *backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DashboardToolbarButton *m_back = nullptr;
};
