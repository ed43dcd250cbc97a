#pragma once

#include <QObject>

class QPlainTextEdit;

// Keeps a text view's colours those of the scheme it paints in, resolved when its viewport paints:
// a scheme forced on an ancestor after the view was built must still reach the text. Owned by the
// view it colours.
class DetailsSchemeTextColors : public QObject {
public:
    explicit DetailsSchemeTextColors(QPlainTextEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QPlainTextEdit *m_edit;
};
