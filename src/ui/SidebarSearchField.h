#pragma once

#include <QMargins>
#include <QRectF>
#include <QString>
#include <QWidget>

class GlyphView;
class QLayoutItem;
class QLineEdit;
class PressFeedbackButton;

// A rounded search field: a magnifier, the text with its prompt and, where wanted, a button that
// empties the text. The text is plain; the owner binds it to its state through text()/setText()
// and textEdited, and learns of the keyboard focus through focusChanged.
class SidebarSearchField : public QWidget {
    Q_OBJECT
public:
    // The field itself; the widget is larger by shadowOutsets().
    static constexpr int fieldHeight = 32;
    static constexpr qreal cornerRadius = 8;
    static constexpr int horizontalPadding = 12;
    // The room the widget keeps around the field for its shadows and outline.
    static QMargins shadowOutsets();
    // A layout item that gives the field itself the item's place, the widget reaching past it by
    // shadowOutsets(). The field must already be a child of the layout's widget.
    static QLayoutItem *layoutItem(SidebarSearchField *field);

    explicit SidebarSearchField(const QString &prompt, QWidget *parent = nullptr);

    QString text() const;
    // Sets the text without emitting textEdited.
    void setText(const QString &text);
    QString prompt() const;

    // The clear button shows only while this is on and there is text.
    bool showsClearButton() const { return m_showsClearButton; }
    void setShowsClearButton(bool shows);
    bool isClearButtonVisible() const;

    // Where asked for, the field shows the focus ring while it holds the keyboard focus.
    bool showsFocusRing() const { return m_showsFocusRing; }
    void setShowsFocusRing(bool shows);

    bool hasFieldFocus() const;
    void focusField();
    QLineEdit *lineEdit() const { return m_edit; }
    PressFeedbackButton *clearButton() const { return m_clear; }

    QSize sizeHint() const override;
    // The field's rounded shape inside the widget.
    QRectF fieldRect() const;

Q_SIGNALS:
    // The user changed the text (typing, pasting, the clear button).
    void textEdited(const QString &text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateClearButton();

    GlyphView *m_magnifier;
    QLineEdit *m_edit;
    PressFeedbackButton *m_clear;
    bool m_showsClearButton = true;
    bool m_showsFocusRing = false;
};
