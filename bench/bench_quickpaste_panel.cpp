// The Fast Paste panel's widgets over the 100,000-item history. Goals: the panel's nine rows laid
// out within 50 ms of the shortcut (the newest nine read and bound; an opening after the first
// reads no text or image bytes again), and a search keystroke to updated rows within 16 ms. The
// keystroke figures leave the search query out (its index is measured with the query itself):
// they are what the rows cost once the query has answered, with nine results and with none.

#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteHUDView.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContext.h"
#include "support/BenchHistory.h"
#include "ui/HUDItemThumbnail.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int historySize = 100'000;

// The newest live items, newest first, without binary values: the plain query the panel starts with.
QList<ItemPtr> newest(ModelContext &context, int limit, int offset = 0) {
    FetchDescriptor<Item> descriptor(Predicate::isNull(Item::DeletedAt), {{Item::Timestamp, false}});
    descriptor.fetchLimit = limit;
    descriptor.fetchOffset = offset;
    descriptor.propertiesToFetch = QVector<int>{Item::Id,        Item::ContentType,         Item::SourceApp,
                                                Item::Timestamp, Item::StoredDataByteCount, Item::DeletedAt};
    auto items = context.fetch(descriptor);
    return items ? *items : QList<ItemPtr>();
}

struct Panel {
    Panel()
        : container(BenchHistory::open(BenchHistory::prepare(historySize))) {}

    std::unique_ptr<QuickPasteHUDView> makeView(QuickPasteHUDView::Services services) {
        auto view =
            std::make_unique<QuickPasteHUDView>(QuickPasteHUDView::Actions(), std::move(services), state,
                                                deletionUndo, container->mainContext(), defaults);
        view->show();
        return view;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ClipboardDeletionUndo deletionUndo{MonotonicClock::system()};
    QuickPasteHUDState state;
    std::unique_ptr<ModelContainer> container;
};

Panel &panel() {
    static Panel *instance = new Panel;
    return *instance;
}

QuickPasteHUDView::Services newestItems() {
    QuickPasteHUDView::Services services;
    services.displayedItems = [](const QString &, int limit) {
        return newest(panel().container->mainContext(), limit);
    };
    return services;
}

void expectNineRows(QuickPasteHUDView &view, benchmark::State &state) {
    if (view.rowTexts().size() != 9)
        state.SkipWithError("the panel does not show nine rows");
}

// A fresh view over items it has never shown: every text is read, every image row asks for its
// thumbnail (decoded on the thread pool, not waited for).
void BM_FirstRefreshToNineRows(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        HUDItemThumbnail::clearCache();
        // A store opened afresh: no item read yet.
        std::unique_ptr<ModelContainer> container = BenchHistory::open(BenchHistory::prepare(historySize));
        ModelContext &context = container->mainContext();
        QuickPasteHUDView::Services services;
        services.displayedItems = [&context](const QString &, int limit) { return newest(context, limit); };
        auto view = std::make_unique<QuickPasteHUDView>(QuickPasteHUDView::Actions(), services, panel().state,
                                                        panel().deletionUndo, context, panel().defaults);
        view->show();
        state.ResumeTiming();
        view->refresh();
        state.PauseTiming();
        expectNineRows(*view, state);
        view.reset();
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstRefreshToNineRows)->Unit(benchmark::kMillisecond)->Iterations(20);

// Opening again: the list is read again, nothing else.
void BM_RefreshAgain(benchmark::State &state) {
    auto view = panel().makeView(newestItems());
    view->refresh();
    for (auto _ : state) {
        view->refresh();
        benchmark::DoNotOptimize(view->rowTexts());
    }
    expectNineRows(*view, state);
}
BENCHMARK(BM_RefreshAgain)->Unit(benchmark::kMillisecond);

// A keystroke whose query answers nine other items each time (their texts already read once, as
// the rows of a search typed letter by letter mostly are).
void BM_SearchKeystrokeNineResults(benchmark::State &state) {
    const QList<ItemPtr> first = newest(panel().container->mainContext(), 9, 0);
    const QList<ItemPtr> second = newest(panel().container->mainContext(), 9, 9);
    QuickPasteHUDView::Services services;
    services.displayedItems = [&](const QString &search, int) { return search.size() % 2 ? first : second; };
    auto view = panel().makeView(services);
    view->refresh();
    QString typed;
    for (auto _ : state) {
        typed += QLatin1Char('a');
        panel().state.setSearchText(typed); // refreshes the visible view at once
        if (typed.size() > 40)
            typed.clear();
    }
    expectNineRows(*view, state);
    panel().state.setSearchText(QString());
}
BENCHMARK(BM_SearchKeystrokeNineResults)->Unit(benchmark::kMillisecond);

// A keystroke that matches nothing, then one that matches the nine again.
void BM_SearchKeystrokeNoResultAndBack(benchmark::State &state) {
    const QList<ItemPtr> rows = newest(panel().container->mainContext(), 9, 0);
    QuickPasteHUDView::Services services;
    services.displayedItems = [&](const QString &search, int) {
        return search.endsWith(QLatin1Char('z')) ? QList<ItemPtr>() : rows;
    };
    auto view = panel().makeView(services);
    view->refresh();
    for (auto _ : state) {
        panel().state.setSearchText(QStringLiteral("xz"));
        panel().state.setSearchText(QStringLiteral("x"));
    }
    expectNineRows(*view, state);
    state.SetItemsProcessed(state.iterations() * 2);
    panel().state.setSearchText(QString());
}
BENCHMARK(BM_SearchKeystrokeNoResultAndBack)->Unit(benchmark::kMillisecond);

} // namespace
