/*
 * Puts a glyph and a wrapping label in one row; setText keeps the label and the row's accessible
 * name in step.
 */
#include "cards/CollectionErrorLine.h"

#include "ui/GlyphView.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>

CollectionErrorLine::CollectionErrorLine(QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto *glyph =
        new GlyphView(QStringLiteral("ExclamationmarkCircle"), 14, ThemePalette::primaryText(), this);
    auto *label = new ThemedLabel(QString(), ThemePalette::primaryText(), 12, QFont::Medium, this);
    label->setWordWrap(true);
    // Markup in a message is shown as typed instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label = label;
    // Top alignment keeps the glyph beside the first line when the text wraps.
    row->addWidget(glyph, 0, Qt::AlignTop);
    row->addWidget(label, 1);
}

QString CollectionErrorLine::text() const {
    return m_label->text();
}

void CollectionErrorLine::setText(const QString &text) {
    m_label->setText(text);
    setAccessibleName(text);
}
