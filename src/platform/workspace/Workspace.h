#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// An application as the desktop shows it, through the window of it that was in front.
struct RunningApplication {
    QString localizedName;        // empty when it has no name
    qint64 processIdentifier = 0; // 0 when the desktop does not say
    quint32 window = 0;           // the desktop's window id; 0 when there is none

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// Which application is in front, and notices when that changes: every change of the active
// window is a deactivation of the application that was in front followed by an activation of the
// new one. Activations without an application (no window in front) carry none.
class Workspace : public QObject {
    Q_OBJECT

public:
    explicit Workspace(QObject *parent = nullptr);
    ~Workspace() override;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

Q_SIGNALS:
    void didDeactivateApplication();
    // application is empty when the notice names no application.
    void didActivateApplication(const std::optional<RunningApplication> &application);
};
