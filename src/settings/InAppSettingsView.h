#pragma once

#include "settings/InAppSettingsServices.h"

#include <QHash>
#include <QWidget>

#include <functional>

class InAppSettingsController;
class QAbstractButton;
class QScrollArea;
class QStackedWidget;
class SettingsPage;
class SettingsSearchResultsPage;
class SettingsSidebar;

// The settings screen the dashboard shows in its grid's place: the settings sidebar beside the
// page column, which shows the selected tab's page or, while a search is typed, its results. The
// state and every action live in the controller; the screen lays out, binds and scrolls. Each tab's
// page is built the first time it is shown and kept while the screen lives; leaving the settings
// discards the screen, so the next opening starts at General.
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

    InAppSettingsController *m_controller = nullptr;
    SettingsSidebar *m_sidebar = nullptr;
    QStackedWidget *m_stack = nullptr;
    SettingsSearchResultsPage *m_results = nullptr;
    QScrollArea *m_resultsScroll = nullptr;
    QHash<QString, SettingsPage *> m_pages;
    QHash<QString, QScrollArea *> m_scrolls;
    QString m_pendingDestination;
    bool m_revealScheduled = false;
};
