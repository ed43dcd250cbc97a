#pragma once

#include <QPlainTextEdit>

// The note editor: plain text only (pasting rich text inserts its plain text). Only the user's
// edits are reported; a text set by the program keeps the caret and the undo history.
class DetailsNoteEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DetailsNoteEditor(QWidget *parent = nullptr);

    // Replaces the text when it differs, without reporting it as an edit.
    void setTextFromModel(const QString &text);

Q_SIGNALS:
    void userEdited(const QString &text);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    bool m_applying = false;
};
