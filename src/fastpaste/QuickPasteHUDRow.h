#pragma once

#include "fastpaste/QuickPasteRowContent.h"
#include "model/Item.h"

#include <QWidget>

class FeedbackAnimation;
class GlyphView;
class HUDItemThumbnail;
class QAbstractButton;
class QuickPasteActionsButton;
class QuickPasteShortcutBadge;
class SourceAppIconProvider;
class ThemedTextLine;

// One row of the Fast Paste list, made once and bound to another item at every refresh: the main
// button (the row's key, its picture and its text), the source application's icon and the button
// that opens the item's actions. The highlight behind it is the panel's selection, not the
// pointer's position: the row only reports that the pointer entered it. To assistive technologies
// it is an item of the panel's list, named by what it shows.
class QuickPasteHUDRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;
    static constexpr qreal cornerRadius = 8;

    // icons names the source applications; without it the rows show none.
    QuickPasteHUDRow(int index, SourceAppIconProvider *icons, QWidget *parent = nullptr);

    int index() const { return m_index; }
    // Shows the item; `image` rows get their thumbnail from the item's bytes.
    void bind(const ItemPtr &item, const QuickPasteRowContent &content, bool pasteOnSingleClick);
    const ItemPtr &item() const { return m_item; }
    const QuickPasteRowContent &content() const { return m_content; }

    // Highlighted rows are filled and draw in the emphasized colour. animated: the fill fades in
    // or out (pointer-driven changes) instead of switching at once (keyboard-driven ones).
    void setSelected(bool selected, bool animated);
    bool isSelected() const { return m_selected; }
    // The highlight's strength now, 0 to 1 (0.5 halfway through a fade).
    qreal highlightLevel() const;
    const FeedbackAnimation &highlight() const { return *m_highlight; }

    QAbstractButton *mainButton() const { return m_main; }
    QAbstractButton *actionsButton() const;
    HUDItemThumbnail *thumbnail() const { return m_thumbnail; }
    QuickPasteShortcutBadge *badge() const { return m_badge; }
    GlyphView *glyph() const { return m_glyph; }
    QWidget *swatch() const { return m_swatch; }
    ThemedTextLine *textLine() const { return m_text; }

Q_SIGNALS:
    void activated(int index);
    void hovered(int index);
    // The actions button was pressed; the menu opens below it.
    void actionsRequested(int index, QWidget *anchor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    void applyColors();

    int m_index;
    ItemPtr m_item;
    QuickPasteRowContent m_content;
    bool m_selected = false;
    FeedbackAnimation *m_highlight;
    QAbstractButton *m_main;
    QuickPasteShortcutBadge *m_badge;
    HUDItemThumbnail *m_thumbnail;
    QWidget *m_swatch;
    GlyphView *m_glyph;
    ThemedTextLine *m_text;
    QWidget *m_icon;
    SourceAppIconProvider *m_icons = nullptr;
    QuickPasteActionsButton *m_actions;
};
