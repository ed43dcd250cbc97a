#pragma once

#include <QMainWindow>

// The dashboard's window. Closing it only hides it, so its content keeps its state for the next
// opening; it says so before it goes.
class DashboardWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit DashboardWindow(QWidget *parent = nullptr);

Q_SIGNALS:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;
};
