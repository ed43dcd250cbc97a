#include "capture/CaptureFixture.h"

#include "platform/store/StoreWriter.h"

#include <QSignalSpy>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Capture over a store file, whose decided copies the store writer writes.
class CaptureStoreWriterTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        service->setStoreWriter(fileStore.container().storeWriter());
        service->didSave = [this](const ItemPtr &item, ModelContext &) { handedOn << item; };
    }

    StoreWriter &writer() { return *fileStore.container().storeWriter(); }
    void copyToFile(const QString &text) {
        pasteboard.copyText(text);
        service->handleTick(fileStore.context());
    }
    QList<ItemPtr> storedItems() {
        auto fetched =
            fileStore.context().fetch(FetchDescriptor<Item>(Predicate(), {{Item::Timestamp, true}}));
        return fetched ? *fetched : QList<ItemPtr>();
    }

    TestStore fileStore{TestStore::Kind::File};
    QList<ItemPtr> handedOn;
};

TEST_F(CaptureStoreWriterTest, CopiesAreWrittenInOrderAndJoinTheContextAsTheSameObjects) {
    copyToFile(QStringLiteral("one"));
    copyToFile(QStringLiteral("two"));
    copyToFile(QStringLiteral("three"));
    // Nothing is saved on the main thread: the context has nothing pending.
    EXPECT_FALSE(fileStore.context().hasChanges());
    EXPECT_EQ(service->unsavedCopyCount(), 3);
    EXPECT_TRUE(handedOn.isEmpty()) << "handed on before the row was committed";

    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(service->unsavedCopyCount(), 0);
    ASSERT_EQ(handedOn.size(), 3);
    const QList<ItemPtr> stored = storedItems();
    EXPECT_EQ(stored, handedOn);
    QStringList texts;
    for (const ItemPtr &item : stored) {
        texts << item->textContent().value_or(QString());
        EXPECT_EQ(item->modelContext(), &fileStore.context());
        EXPECT_FALSE(item->hasChanges());
        EXPECT_TRUE(item->timestamp().isValid());
    }
    EXPECT_EQ(texts, (QStringList{"one", "two", "three"}));
}

TEST_F(CaptureStoreWriterTest, ACopyEqualToOneNotWrittenYetIsADuplicate) {
    // The writer cannot write, so the first copy stays queued however long the test takes.
    std::atomic<bool> failing{true};
    writer().setFailureInjector([&failing](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save && failing)
            return StoreError::make(StoreError::Kind::Io, QStringLiteral("busy disk"));
        return std::nullopt;
    });
    writer().setRetryInterval(1h);
    copyToFile(QStringLiteral("same text"));
    copyToFile(QStringLiteral("  same text\n"));
    for (int i = 0; i < 2; ++i) {
        pasteboard.copy({{Pasteboard::pngType, png(40, 30)}});
        service->handleTick(fileStore.context());
    }
    copyToFile(QStringLiteral("other text"));
    EXPECT_EQ(service->unsavedCopyCount(), 3);

    // The failure is told where the main context tells its own, and the copies stay queued.
    QSignalSpy failed(&fileStore.context(), &ModelContext::saveFailed);
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(writer().pendingCount(), 3);
    EXPECT_TRUE(storedItems().isEmpty());

    failing = false;
    writer().retryNow();
    ASSERT_TRUE(writer().waitUntilIdle(5s));
    EXPECT_EQ(storedItems().size(), 3);
    EXPECT_EQ(handedOn.size(), 3);
    // Written now, the same text is found in the store.
    copyToFile(QStringLiteral("other text"));
    EXPECT_EQ(service->unsavedCopyCount(), 0);
}

TEST_F(CaptureStoreWriterTest, AnInMemoryStoreIsStillSavedAtOnce) {
    service->setStoreWriter(fileStore.container().storeWriter());
    copy(QStringLiteral("memory")); // the fixture's in-memory store: not the writer's context
    EXPECT_EQ(texts(), (QStringList{"memory"}));
    EXPECT_EQ(service->unsavedCopyCount(), 0);
    EXPECT_EQ(handedOn.size(), 1);
}

} // namespace
