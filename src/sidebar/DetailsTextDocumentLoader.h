#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTextDocument;

// Builds the document of a long text on a worker thread: splitting megabytes into blocks takes far
// longer than a frame, and nothing of it needs the screen. The finished document moves to the
// receiver's thread and is handed over there, once; a receiver gone by then never gets it.
class DetailsTextDocumentLoader {
public:
    // Texts up to this many characters are set at once; the cost is below a frame.
    static constexpr qsizetype inlineLimit = 64 * 1024;

    // What a long text shows while its document is made: about a screenful, ending after a line
    // break where there is one, so its blocks are the first blocks of the whole document.
    static constexpr qsizetype firstPageLimit = 8 * 1024;

    static bool loadsOffThread(const QString &text) { return text.size() > inlineLimit; }
    static QString firstPage(const QString &text);

    // `ready` runs on the receiver's thread with a document of plain-text layout, parented to nothing.
    static void load(const QString &text, const QFont &font, qreal margin, QObject *receiver,
                     std::function<void(QTextDocument *)> ready);
    // Frees a document made here (off the main thread).
    static void release(QTextDocument *document);
    // The same document made on the calling thread.
    static QTextDocument *make(const QString &text, const QFont &font, qreal margin);
};
