#include "sidebar/DetailsTextDocumentLoader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>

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

namespace {

// Its own pool: the global one also paints (the raster engine fills in parallel on it), and a
// long text must not keep a frame waiting.
QThreadPool &pool() {
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *instance;
}

} // namespace

void DetailsTextDocumentLoader::release(QTextDocument *document) {
    if (!document)
        return;
    // Freeing megabytes of blocks takes as long as making them: done off the main thread too.
    document->setParent(nullptr);
    document->moveToThread(nullptr);
    pool().start([document] { delete document; });
}

void DetailsTextDocumentLoader::load(const QString &text, const QFont &font, qreal margin, QObject *receiver,
                                     std::function<void(QTextDocument *)> ready) {
    QPointer<QObject> target(receiver);
    QThread *home = receiver->thread();
    pool().start([text, font, margin, target, home, ready = std::move(ready)] {
        QTextDocument *document = make(text, font, margin);
        document->moveToThread(home);
        // Handed over through the application object, which outlives every receiver; the receiver
        // is looked at only on its own thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [document, target, ready] {
                if (target)
                    ready(document);
                else
                    release(document);
            },
            Qt::QueuedConnection);
    });
}
