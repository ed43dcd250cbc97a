#pragma once

#include <QWidget>

class QLabel;

// A dialog's error: the exclamation-mark glyph and the message, wrapping rather than cut off.
class CollectionErrorLine : public QWidget {
    Q_OBJECT
public:
    explicit CollectionErrorLine(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

private:
    QLabel *m_label;
};
