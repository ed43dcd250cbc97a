#pragma once

#include "dashboard/EmptyStateContent.h"

#include <QWidget>

#include <functional>

class DashboardToolbarButton;
class ThemedLabel;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

// What the dashboard shows in place of cards when it has none for the current key and search: the
// folder illustration in the illustration gradient, a title, a message and, for an empty
// collection, a "Go to All" button. It fills its parent's area and centres its content, at most
// 360 wide. It keeps no state of its own: the owner sets its inputs whenever they change.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumContentWidth = 360;
    static constexpr int illustrationSize = 64;

    explicit EmptyStateView(std::function<void()> onBrowseHistory = {}, QWidget *parent = nullptr);

    void setInputs(const QString &categoryName, const QString &searchText, bool autoSaveClipboard);

    const EmptyStateContent &content() const { return m_content; }
    QString titleText() const;
    QString messageText() const;
    // The "Go to All" button; shown only for an empty collection with a browse action.
    DashboardToolbarButton *browseButton() const { return m_button; }

    // Shows or hides the view with a short fade (at once when motion is reduced).
    void setShownAnimated(bool shown);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void fitText();

    std::function<void()> m_onBrowseHistory;
    EmptyStateContent m_content;
    QWidget *m_column = nullptr;
    ThemedLabel *m_title;
    ThemedLabel *m_message;
    DashboardToolbarButton *m_button;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};
