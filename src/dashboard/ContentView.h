#pragma once

#include "app/PermissionSetupProgress.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ModelContext;
class QStackedWidget;
class ShellNotifications;
class ThemedTextLine;
class UserDefaults;

// The dashboard window's content: the history (for now a count of the items, or the empty state)
// or, on request, the settings. While the permission setup is unfinished, the setup screen lies
// over all of it and nothing beneath takes input; it goes as soon as the setup is completed.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Builds the setup screen on the progress object, as a child of parent.
    using PermissionOverlayFactory = std::function<QWidget *(PermissionSetupProgress &, QWidget *parent)>;

    ContentView(PermissionSetupProgress &permissionSetup, ModelContext &context, UserDefaults &defaults,
                ShellNotifications &notifications, PermissionOverlayFactory permissionOverlay,
                QWidget *parent = nullptr);

    // Reads the number of items again.
    void refresh();

    bool isDashboardInteractionBlocked() const;
    QWidget *permissionSetupOverlay() const { return m_overlay; }
    bool isShowingSettings() const;
    // The empty state's title and message, or the count, as shown.
    QString historyTitle() const;
    QString historyMessage() const;

    // The empty history's message for the "autoSaveClipboard" setting.
    static QString emptyMessage(bool autoSaveClipboard);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followPermissionSetup();
    void showSettings();
    void scheduleRefresh();

    PermissionSetupProgress &m_permissionSetup;
    ModelContext &m_context;
    UserDefaults &m_defaults;
    PermissionOverlayFactory m_permissionOverlay;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_historyPage = nullptr;
    QWidget *m_settingsPage = nullptr;
    ThemedTextLine *m_title = nullptr;
    ThemedTextLine *m_message = nullptr;
    QPointer<QWidget> m_overlay;
    bool m_refreshScheduled = false;
    bool m_stale = true;
};
