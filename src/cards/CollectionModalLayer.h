#pragma once

#include <QPointer>
#include <QWidget>

// The layer that lays a collection dialog over a window's content: it covers its parent
// completely (following its size), dims it with the palette's modal backdrop, takes every click
// meant for what lies below, and keeps the dialog centred.
class CollectionModalLayer : public QWidget {
    Q_OBJECT
public:
    explicit CollectionModalLayer(QWidget *host);

    // Shows the dialog (taking ownership) over the host and gives it the focus; a dialog shown
    // before is removed.
    void present(QWidget *dialog);
    // Removes the dialog (later, so a dialog may ask for it from its own handlers) and hides.
    void dismiss();
    QWidget *dialog() const { return m_dialog; }

Q_SIGNALS:
    // A click on the dimmed backdrop, outside the dialog.
    void backdropClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_dialog;
};
