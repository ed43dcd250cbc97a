#pragma once

#include <QAccessibleWidget>
#include <QList>

class QuickPasteHUDView;

// The Fast Paste list as assistive technologies meet it: a list of the rows shown, top to bottom,
// so that a row's place in it is its place on screen ("2 of 5"); the rows kept hidden for a longer
// list are left out. With no rows, it holds the text that says why.
class QuickPasteHUDListAccessible : public QAccessibleWidget {
public:
    explicit QuickPasteHUDListAccessible(QuickPasteHUDView *view);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    QuickPasteHUDView *m_view;
};
