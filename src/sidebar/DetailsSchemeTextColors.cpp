/*
 * Recolours a text view from within its viewport's paint event: each paint resolves the text
 * colour afresh and writes the palette only when something differs.
 */
#include "sidebar/DetailsSchemeTextColors.h"

#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"

#include <QEvent>
#include <QPlainTextEdit>

DetailsSchemeTextColors::DetailsSchemeTextColors(QPlainTextEdit *edit)
    : QObject(edit)
    , m_edit(edit) {
    edit->viewport()->installEventFilter(this);
    apply();
}

bool DetailsSchemeTextColors::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Paint)
        apply();
    return false;
}

void DetailsSchemeTextColors::apply() {
    const QColor text = ThemePalette::primaryText().resolved(ThemeEnvironment::shared().colorScheme(m_edit));
    QPalette p = m_edit->palette();
    // A new palette requests another paint, so without this early return each paint would bring on
    // the next.
    if (p.color(QPalette::Text) == text && p.color(QPalette::Base) == QColor(Qt::transparent))
        return;
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, text);
    m_edit->setPalette(p);
}
