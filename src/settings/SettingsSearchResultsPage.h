#pragma once

#include <QList>
#include <QWidget>

class InAppSettingsController;
class SettingsSearchResultRow;
class ThemedLabel;

// The settings search results in the page's place: "Search Results", then a row per result in
// index order, or "No settings found.". Every index entry's row is made once and shown or hidden
// as the text changes, so a keystroke builds nothing.
class SettingsSearchResultsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSearchResultsPage(InAppSettingsController &controller, QWidget *parent = nullptr);

    // Shows the results of the controller's current search text.
    void refresh();

    ThemedLabel *emptyText() const { return m_empty; }
    // The rows shown now, in order.
    QList<SettingsSearchResultRow *> visibleRows() const;
    const QList<SettingsSearchResultRow *> &allRows() const { return m_rows; }

private:
    InAppSettingsController &m_controller;
    ThemedLabel *m_empty;
    QList<SettingsSearchResultRow *> m_rows;
};
