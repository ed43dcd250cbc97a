#pragma once

#include "settings/InAppSettingsServices.h"

#include "settings/SettingsFeedback.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class InAppSettingsController;
class OperationProgressDialog;
class QAbstractButton;
class QScrollArea;
class QStackedWidget;
class SettingsAlertDialog;
class SettingsPage;
class SettingsSearchResultsPage;
class SettingsSidebar;
class StorageFilePanels;
class StoragePageController;

// The settings screen the dashboard shows in its grid's place: the settings sidebar beside the
// page column, which shows the selected tab's page or, while a search is typed, its results. The
// state and every action live in the controller; the screen lays out, binds and scrolls. Each tab's
// page is built the first time it is shown and kept while the screen lives; leaving the settings
// discards the screen, so the next opening starts at General. The screen also carries the storage
// state (the Storage page's result line, the clear-history confirmation and the operation alert
// of a failed export or import), which it shows over whatever page is open.
class InAppSettingsView : public QWidget {
    Q_OBJECT
public:
    InAppSettingsView(InAppSettingsServices services, std::function<void()> onBackToApp,
                      QWidget *parent = nullptr);
    ~InAppSettingsView() override;

    InAppSettingsController &controller() const { return *m_controller; }
    SettingsSidebar *sidebar() const { return m_sidebar; }
    QAbstractButton *backButton() const;
    SettingsSearchResultsPage *searchResultsPage() const { return m_results; }
    // The page of a tab once built; null before.
    SettingsPage *page(const QString &tabTitle) const { return m_pages.value(tabTitle); }
    // What the page column shows now: a tab's page, or null while the results show.
    SettingsPage *shownPage() const;
    bool isShowingSearchResults() const;
    // The scroll area of the page shown now (results included).
    QScrollArea *shownScrollArea() const;
    // The scroll area of a tab's page once built; null before.
    QScrollArea *scrollArea(const QString &tabTitle) const { return m_scrolls.value(tabTitle); }

    // Gives the keyboard focus to the selected tab's button, ring shown: where the screen starts
    // for someone who opened it from the keyboard.
    void focusSelectedTab();

    // The Storage page's state and actions; null without a history to work on.
    StoragePageController *storageController() const { return m_storage.get(); }
    // The clear-history confirmation and the operation alert, once first shown; null before.
    SettingsAlertDialog *clearHistoryDialog() const { return m_confirmation; }
    SettingsAlertDialog *operationAlert() const { return m_alert; }

    // The defaults the screen takes where its services leave them out: addresses open through
    // the desktop, and the application picker dialog asks for an application to ignore.
    static bool openUrlOnDesktop(const QUrl &url);
    static std::optional<QString> askForApplication(const InAppSettingsServices &services, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showCurrent();
    SettingsPage *ensurePage(const QString &title);
    QScrollArea *wrap(QWidget *content);
    void scheduleReveal();
    void applyReveal();
    void followStorage();
    void presentClearHistoryDialog();
    void presentOperationAlert(const QString &message);
    void scrollToStorageFeedback();
    void bringFocusIntoView(QWidget *focused);

    InAppSettingsController *m_controller = nullptr;
    SettingsSidebar *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    SettingsSearchResultsPage *m_results = nullptr;
    QScrollArea *m_resultsScroll = nullptr;
    QHash<QString, SettingsPage *> m_pages;
    QHash<QString, QScrollArea *> m_scrolls;
    QString m_pendingDestination;
    bool m_revealScheduled = false;

    // Declared so that the storage controller goes first: its running job may still report.
    std::unique_ptr<StorageFilePanels> m_ownFilePanels;
    OperationProgressDialog *m_progressDialog = nullptr;
    std::unique_ptr<StoragePageController> m_storage;
    SettingsAlertDialog *m_confirmation = nullptr;
    SettingsAlertDialog *m_alert = nullptr;
    std::optional<SettingsFeedback> m_shownStorageFeedback;
};
