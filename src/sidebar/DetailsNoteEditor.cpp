/*
 * Tells the user's edits from the program's by one flag. m_applying is up while setTextFromModel()
 * rewrites the document, because textChanged arrives during that rewrite and would otherwise go
 * out as userEdited.
 */
#include "sidebar/DetailsNoteEditor.h"

#include <QMimeData>
#include <QTextBlock>

DetailsNoteEditor::DetailsNoteEditor(QWidget *parent)
    : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(QStringLiteral("Notes"));
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_applying)
            Q_EMIT userEdited(toPlainText());
    });
}

void DetailsNoteEditor::setTextFromModel(const QString &text) {
    if (toPlainText() == text)
        return;
    m_applying = true;
    // Through the cursor, as one undoable step: the history before it stays, and the caret
    // stays where it was (as far as the new text reaches).
    QTextCursor caret = textCursor();
    const int position = caret.position();
    const int anchor = caret.anchor();
    QTextCursor all(document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
    // The count includes the final paragraph separator, so "abc" counts 4 and its last caret
    // position is 3.
    const int end = document()->characterCount() - 1;
    // Anchor first, then position with KeepAnchor, restores a selection and its direction. With
    // "abc" as the new text, anchor 2 and position 9 become 2 and 3.
    caret.setPosition(std::min(anchor, end));
    caret.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
    setTextCursor(caret);
    m_applying = false;
}

bool DetailsNoteEditor::canInsertFromMimeData(const QMimeData *source) const {
    return source->hasText();
}

void DetailsNoteEditor::insertFromMimeData(const QMimeData *source) {
    if (source->hasText())
        textCursor().insertText(source->text());
}
