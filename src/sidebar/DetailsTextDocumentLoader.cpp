#include "sidebar/DetailsTextDocumentLoader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>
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
    return document;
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
