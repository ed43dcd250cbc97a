// The sidebar and the item details with 100,000 items: counts and rows rebuilt after a change of
// the store, the details pane of a 5 MB text, and one note keystroke saved.

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "model/KestrovaSchema.h"
#include "platform/clipboard/Pasteboard.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/system/MonotonicClock.h"
#include "sidebar/AppIconCache.h"
#include "sidebar/DetailsNoteDrafts.h"
#include "sidebar/SidebarCollectionActions.h"
#include "sidebar/SidebarDetailsView.h"
#include "sidebar/SidebarHistoryCounts.h"
#include "sidebar/SidebarMenuView.h"
#include "support/BenchServices.h"
#include "ui/DragDropManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

// Times sidebar rebuilds, history counts, pin saves, details panes and note saves against one
// temporary database that the benchmarks share. The store is filled on first use, and its context
// writes only when save() is called, since autosave is switched off. Changes made by one benchmark
// stay for those that run after it: pins are toggled, large texts are added and the note of one
// item is overwritten. The folder is declared before the container, so the database is closed
// before its directory is removed.
struct Store {
    QTemporaryDir folder;
    std::unique_ptr<ModelContainer> container;
    Store() {
        ModelContainer::Configuration configuration;
        configuration.path = folder.filePath(QStringLiteral("history.sqlite"));
        StoreError error;
        container = ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        ModelContext &context = container->mainContext();
        context.setAutosaveEnabled(false);
        QList<CategoryDefinitionPtr> collections;
        for (int c = 0; c < 8; ++c) {
            collections << CategoryDefinition::create(QStringLiteral("Collection %1").arg(c),
                                                      QStringLiteral("#007AFF"), false);
            context.insert(collections.back());
        }
        // Types repeat every five items, so each of the five gets 20,000.
        const QStringList types{QStringLiteral("text"), QStringLiteral("link"), QStringLiteral("code"),
                                QStringLiteral("color"), QStringLiteral("file")};
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        // Timestamps rise by one second per item, so the last one inserted is the newest. Every
        // fiftieth item is pinned, 2,000 in all, and each of the 40 apps gets 2,500 items.
        for (int i = 0; i < 100000; ++i) {
            ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                         .contentType = types[i % types.size()],
                                         .textContent = QStringLiteral("item %1").arg(i),
                                         .sourceApp = QStringLiteral("App %1").arg(i % 40),
                                         .timestamp = start.addSecs(i),
                                         .isPinned = i % 50 == 0});
            // Every tenth item gets one collection, 10,000 in all. Items 10, 20, 30 and 40 go to
            // collections 2, 4, 6 and 0, and the pattern repeats, so these four hold 2,500 items
            // each and the odd-numbered ones stay empty.
            if (i % 10 == 0)
                item->setCategories({collections[i % 8]});
            context.insert(item);
        }
        (void)context.save();
    }
    ModelContext &context() { return container->mainContext(); }
};

// Built on the first call, inside whichever benchmark asks first but before its timed loop, then
// kept until the process ends.
Store &store() {
    static Store s;
    return s;
}

// The first stored item of the history, the one the single-item benchmarks change.
ItemPtr firstItem(ModelContext &context) {
    // No sort order is given, so the store decides which item comes back. The result is used
    // unchecked: the store must be filled and the fetch must succeed.
    FetchDescriptor<Item> one;
    one.fetchLimit = 1;
    return context.fetch(one)->first();
}

void BM_SidebarRebuildAfterStoreChange(benchmark::State &state) {
    ModelContext &context = store().context();
    DragDropManager drag;
    SidebarCollectionActions actions(context, drag);
    // The lookup finds no icon and the fallback is an empty one, so no real application icon is
    // loaded during the rebuild.
    AppIconCache icons([](const QString &) { return std::nullopt; }, [] { return QIcon(); },
                       MonotonicClock::system());
    SidebarMenuView sidebar(context, actions, icons, {});
    sidebar.resize(240, 900);
    ItemPtr item = firstItem(context);
    for (auto _ : state) {
        // Flipping the value makes every round a real change; setting the same value again could
        // leave nothing to save.
        item->setPinned(!item->isPinned());
        (void)context.save();
        // Called directly, so the time does not depend on when an event loop would get to the
        // rebuild. The sidebar is never shown, so painting is not part of it.
        sidebar.rebuildNow();
    }
}
BENCHMARK(BM_SidebarRebuildAfterStoreChange)->Unit(benchmark::kMillisecond);

// A full count of the store (the first showing, or after a collection is deleted), and the save
// that the rebuild above includes.
void BM_SidebarFullCount(benchmark::State &state) {
    ModelContext &context = store().context();
    for (auto _ : state)
        benchmark::DoNotOptimize(SidebarHistoryCounts::fetch(context));
}
BENCHMARK(BM_SidebarFullCount)->Unit(benchmark::kMillisecond);

void BM_PinToggleSaved(benchmark::State &state) {
    ModelContext &context = store().context();
    ItemPtr item = firstItem(context);
    for (auto _ : state) {
        item->setPinned(!item->isPinned());
        (void)context.save();
    }
}
BENCHMARK(BM_PinToggleSaved)->Unit(benchmark::kMillisecond);

// Until the whole 5 MB text shows (its document is made on a worker; the pane shows its first page
// at once).
// Runs before the next one, whose panes leave documents behind for the worker to free.
void BM_DetailsFiveMegabyteTextShown(benchmark::State &state) {
    // The library may call this function several times to settle the iteration count, and each
    // call adds another large item to the shared store.
    ModelContext &context = store().context();
    QString big;
    // The size counts UTF-16 units, so 5,242,880 of them take about 10 MB in memory. The last line
    // may run slightly past the limit.
    while (big.size() < 5 * 1024 * 1024)
        big += QStringLiteral("Another line of copied text in a very large item, 0123456789.\n");
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("text"),
                                 .textContent = big,
                                 .timestamp = QDateTime::currentDateTimeUtc()});
    context.insert(item);
    (void)context.save();
    DetailsNoteDrafts drafts;
    for (auto _ : state) {
        SidebarDetailsView::Services services;
        services.context = &context;
        services.noteDrafts = &drafts;
        services.images = &benchServices().app().cardImages();
        // Does nothing and never calls back, so no text recognition is timed.
        services.recognize = [](const QByteArray &, std::function<void(const OCRResult &)>) {};
        SidebarDetailsView pane(item, services, {});
        pane.resize(340, 900);
        pane.show();
        // Waits without spinning, so the CPU column is the main thread's own work: building the
        // pane, taking over the document and painting it.
        QEventLoop wait;
        // The loop is the connection's context object and is destroyed before the pane, so the
        // handler cannot run once the loop is gone. A partial text also emits this signal, hence
        // the size test. Qt counts a final paragraph separator, so a complete text of N characters
        // gives N + 1 and passes.
        QObject::connect(pane.textPreview(), &QPlainTextEdit::textChanged, &wait, [&] {
            if (pane.textPreview()->document()->characterCount() >= big.size())
                wait.quit();
        });
        // If the whole text is already there, no further signal may come and the loop would wait
        // forever.
        if (pane.textPreview()->document()->characterCount() < big.size())
            wait.exec();
        // Handles the events still pending, such as a queued paint, before the pane is destroyed.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DetailsFiveMegabyteTextShown)->Unit(benchmark::kMillisecond);

void BM_DetailsOfFiveMegabyteText(benchmark::State &state) {
    ModelContext &context = store().context();
    QString big;
    big.reserve(5 * 1024 * 1024);
    while (big.size() < 5 * 1024 * 1024)
        big += QStringLiteral(
            "A line of copied text in a very large item, with words and numbers 0123456789.\n");
    ItemPtr item = Item::create({.id = QUuid::createUuid(),
                                 .contentType = QStringLiteral("text"),
                                 .textContent = big,
                                 .timestamp = QDateTime::currentDateTimeUtc()});
    context.insert(item);
    (void)context.save();
    DetailsNoteDrafts drafts;
    AppIconCache icons([](const QString &) { return std::nullopt; }, [] { return QIcon(); },
                       MonotonicClock::system());
    for (auto _ : state) {
        SidebarDetailsView::Services services;
        services.context = &context;
        services.noteDrafts = &drafts;
        services.images = &benchServices().app().cardImages();
        services.icons = &icons;
        services.recognize = [](const QByteArray &, std::function<void(const OCRResult &)>) {};
        SidebarDetailsView pane(item, services, {});
        pane.resize(340, 900);
        pane.show();
        // One round of events and no wait for the complete text, so this times how soon the pane
        // responds, whereas the benchmark above times the full document.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DetailsOfFiveMegabyteText)->Unit(benchmark::kMillisecond);

void BM_NoteKeystrokeSaved(benchmark::State &state) {
    ModelContext &context = store().context();
    ItemPtr item = firstItem(context);
    DetailsNoteDrafts drafts;
    QString note;
    for (auto _ : state) {
        // The note starts empty on each call and grows by one character a round, so the hundredth
        // save writes 100 characters.
        note += QLatin1Char('a');
        // save() returns a value only when it fails, so the callback answers true for a successful
        // save.
        drafts.commit(note, *item, [&] { return !context.save().has_value(); });
    }
}
BENCHMARK(BM_NoteKeystrokeSaved)->Unit(benchmark::kMicrosecond);

} // namespace
