#include "sidebar/DetailsTextDocumentLoader.h"

#include "platform/system/WorkerPools.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

QTextDocument *DetailsTextDocumentLoader::make(const QString &text, const QFont &font, qreal margin) {
    auto *document = new QTextDocument;
    // Font and margin first: set afterwards they would lay every block out again.
    document->setDefaultFont(font);
    document->setDocumentMargin(margin);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setUndoRedoEnabled(false);
    document->setPlainText(text);
    // A plain-text view, when it takes the document over, resets the layout of every block and
    // creates the per-block layout objects on the way: megabytes of blocks cost tens of
    // milliseconds there. Made here, the view's pass finds them and only clears them.
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
        block.layout();
    return document;
}

QString DetailsTextDocumentLoader::firstPage(const QString &text) {
    if (text.size() <= firstPageLimit)
        return text;
    qsizetype end = firstPageLimit;
    const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
    if (lineEnd >= 0)
        end = lineEnd + 1;
    else if (text.at(end - 1).isHighSurrogate())
        --end; // never half a character
    return text.first(end);
}

void DetailsTextDocumentLoader::release(QTextDocument *document) {
    if (!document)
        return;
    // Freeing megabytes of blocks takes as long as making them: done off the main thread too.
    document->setParent(nullptr);
    if (document->thread())
        document->moveToThread(nullptr);
    WorkerPools::documents().start([document] { delete document; });
}

namespace {

// A finished document on its way; one nobody takes is released.
struct Release {
    void operator()(QTextDocument *document) const { DetailsTextDocumentLoader::release(document); }
};
using Handover = std::unique_ptr<QTextDocument, Release>;

} // namespace

void DetailsTextDocumentLoader::load(const QString &text, const QFont &font, qreal margin, QObject *receiver,
                                     std::function<void(QTextDocument *)> ready) {
    WorkerPools::documents().run(
        receiver,
        [text, font, margin] {
            QTextDocument *document = make(text, font, margin);
            // Of no thread on the way; the receiver's thread takes it on arrival.
            document->moveToThread(nullptr);
            return Handover(document);
        },
        [ready = std::move(ready)](Handover document) {
            document->moveToThread(QThread::currentThread());
            ready(document.release());
        });
}
