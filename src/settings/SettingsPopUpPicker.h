#pragma once

#include "ui/PointingHandPopUpButton.h"

#include <QStringList>

// A pop-up picker of a settings page: a fixed list of titled entries, one of them shown. Only the
// user's choice (activated) is reported; showing another entry from code, as the bound setting
// changes, reports nothing. The menu is rebuilt only when its titles change.
class SettingsPopUpPicker : public PointingHandPopUpButton {
    Q_OBJECT
public:
    explicit SettingsPopUpPicker(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // Replaces the entries when the titles differ from the current ones; the same list keeps them.
    void setTitles(const QStringList &titles);
    QStringList titles() const;
    // Shows the entry without reporting a choice.
    void showIndex(int index);
    // Chooses the entry as a click on it in the open list does: the list closes, the entry shows
    // and the choice is reported.
    void choose(int index);
    int menuBuilds() const { return m_menuBuilds; }

    // The width that shows the longest of these titles in full.
    int widthFor(const QStringList &titles) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void chosen(int index);

protected:
    // Drawn like the settings' other buttons: a rounded fill with the surface outline, the title
    // and a chevron; shrunk while held, with a focus ring from the keyboard.
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // A closed picker changes only through its menu, whatever the widget style allows: the wheel
    // goes on to the page, which scrolls; the keys that would step the entry open the menu, or go
    // on to the page.
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_title;
    bool m_showsFocusRing = false;
    int m_menuBuilds = 0;
};
