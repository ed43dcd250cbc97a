#pragma once

#include <QString>
#include <QWidget>

class DashboardToolbarButton;
class QGraphicsOpacityEffect;
class QLabel;
class QVBoxLayout;

// The frame the collection dialogs share over the dimmed dashboard: a 345-wide rounded card with
// a thin border, a header row (a 36 by 36 icon box and a 28 by 28 close button), the dialog's own
// content below it, a divider and a 63-high footer whose primary button sits on the right and is
// drawn faded while disabled. Escape closes; Return presses the default action.
class CollectionDialogCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 345;
    static constexpr qreal cornerRadius = 16;
    static constexpr int footerHeight = 63;
    static constexpr int iconBoxSize = 36;
    static constexpr int closeButtonSize = 28;
    static constexpr qreal disabledOpacity = 0.45;

    DashboardToolbarButton *primaryButton() const { return m_primary; }
    QWidget *closeButton() const { return m_close; }
    // The opacity the primary button is drawn at.
    qreal primaryButtonOpacity() const;
    // The height the content needs at the card's width; the card keeps itself this high.
    int fittingHeight() const;
    QSize sizeHint() const override { return {cardWidth, fittingHeight()}; }
    // The hidden label that carries spoken announcements.
    QString lastAnnouncement() const;

Q_SIGNALS:
    // The close button or Escape.
    void closeRequested();

protected:
    // `contentMargins` pad the column that holds the header and the dialog's blocks.
    CollectionDialogCard(const QString &iconGlyph, const QMargins &contentMargins, QWidget *parent);

    // The column below the header row; the dialog adds its blocks here.
    QVBoxLayout *contentLayout() const { return m_content; }
    void setPrimaryButton(const QString &title, bool enabled);
    // Speaks the text through the platform's accessibility layer (the default announcer).
    void announce(const QString &text);

    // Return and Enter: the dialog's default button.
    virtual void defaultAction() = 0;
    // The close button and Escape.
    virtual void closeAction();

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitHeight();

    QWidget *m_iconBox;
    QWidget *m_close;
    QVBoxLayout *m_content;
    DashboardToolbarButton *m_primary;
    QGraphicsOpacityEffect *m_primaryOpacity;
    QLabel *m_announcement;
};
