#pragma once

#include <QWidget>

class CollectionNamePlaceholder;
class QLineEdit;

// The collection dialog's name field: one line of plain text on a faint rounded fill with a thin
// border that turns red while the name is in error, and the rotating example prompt while empty
// (even one space hides it).
class CollectionNameField : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 33;
    static constexpr int horizontalPadding = 12;
    static constexpr qreal cornerRadius = 8;

    explicit CollectionNameField(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    CollectionNamePlaceholder *placeholder() const { return m_placeholder; }
    QString text() const;
    void setText(const QString &text);

    bool showsError() const { return m_error; }
    void setShowsError(bool error);

Q_SIGNALS:
    void textEdited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refreshPlaceholder();

    QLineEdit *m_edit;
    CollectionNamePlaceholder *m_placeholder;
    bool m_error = false;
};
