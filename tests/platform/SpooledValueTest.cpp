// Large values written to a private file before they are stored: the store streams the file into
// the row, and the file goes once nobody holds the value.

#include "platform/store/SpooledValue.h"
#include "model/Item.h"
#include "platform/store/ModelSaveWriter.h"
#include "platform/system/Sha256.h"

#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace {

QByteArray patterned(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

SpooledValuePtr spooled(const QString &folder, const QByteArray &bytes) {
    std::shared_ptr<SpooledValue> value = SpooledValue::create(folder);
    EXPECT_TRUE(value);
    if (!value)
        return nullptr;
    EXPECT_EQ(value->device().write(bytes), bytes.size());
    EXPECT_TRUE(value->finish());
    return value;
}

ItemPtr imageItem(const SpooledValuePtr &file) {
    Item::Values values;
    values.id = QUuid::createUuid();
    values.contentType = QStringLiteral("image");
    values.imageFile = file;
    values.timestamp = testTime(1);
    return Item::create(values);
}

class SpooledValueTest : public ::testing::Test {
protected:
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }
    QString folder() const { return directory.filePath(QStringLiteral("private")); }

    QTemporaryDir directory;
    TestStore store{TestStore::Kind::File};
};

// Stored from its file, the value is byte for byte what it would be stored as from memory, with the
// same digest and size, also across piece boundaries; before it is stored it reads from its file.
TEST_F(SpooledValueTest, TheStoreStreamsTheFileIntoTheRowByteForByte) {
    const qint64 piece = ModelSaveWriter::incrementalPieceBytes;
    for (const qint64 size : {qint64(0), qint64(1), piece, ModelSaveWriter::incrementalBinaryBytes + 123}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = patterned(size);
        SpooledValuePtr file = spooled(folder(), bytes);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), size);
        EXPECT_EQ(file->sha256(), Sha256::hash(bytes));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file->path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const ItemPtr item = imageItem(file);
        EXPECT_EQ(item->imageDigest(), Item::imageDigest(bytes));
        EXPECT_EQ(item->imageDataByteCount(), size);
        EXPECT_EQ(item->imageData(), bytes);
        std::optional<QByteArray> deferred;
        std::thread([&, read = item->deferredImageData()] { deferred = read.read(); }).join();
        EXPECT_EQ(deferred, bytes);

        store.context().insert(item);
        ASSERT_FALSE(store.context().save().has_value());
        // Emptied by the save, so that letting go of it later frees nothing on that thread.
        EXPECT_EQ(QFileInfo(file->path()).size(), 0);
        file.reset();
        EXPECT_TRUE(files().isEmpty()) << "the saved item still holds its file";
        EXPECT_EQ(item->imageData(), bytes);
        EXPECT_EQ(item->imageDigest(), Item::imageDigest(bytes));

        const QUuid id = item->id();
        store.reopen();
        const auto fetched = store.context().fetch(FetchDescriptor<Item>(Predicate::equal(Item::Id, id)));
        ASSERT_TRUE(fetched && fetched->size() == 1);
        EXPECT_EQ(fetched->first()->imageData(), bytes);
        EXPECT_EQ(fetched->first()->imageDataByteCount(), size);
    }
}

// A file that no longer holds the value it was finished with fails the save: nothing is stored, and
// the file goes with the last holder of the value.
TEST_F(SpooledValueTest, AFileThatCannotBeReadFailsTheSaveAndStoresNothing) {
    enum class Damage { CutShort, Grown, Removed };
    for (const Damage damage : {Damage::CutShort, Damage::Grown, Damage::Removed}) {
        SCOPED_TRACE(int(damage));
        const QByteArray bytes = patterned(ModelSaveWriter::incrementalBinaryBytes + 5);
        SpooledValuePtr file = spooled(folder(), bytes);
        ASSERT_TRUE(file);
        switch (damage) {
        case Damage::CutShort:
            ASSERT_TRUE(QFile::resize(file->path(), bytes.size() - 1));
            break;
        case Damage::Grown:
            ASSERT_TRUE(QFile::resize(file->path(), bytes.size() + 1));
            break;
        case Damage::Removed:
            ASSERT_TRUE(QFile::remove(file->path()));
            break;
        }
        ItemPtr item = imageItem(file);
        file.reset();
        store.context().insert(item);
        EXPECT_TRUE(store.context().save().has_value());
        store.context().rollback();
        item.reset();
        EXPECT_TRUE(files().isEmpty());

        const std::unique_ptr<ModelContainer> reader = store.openReadOnly();
        ASSERT_TRUE(reader);
        const auto stored = reader->mainContext().fetch(FetchDescriptor<Item>());
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->isEmpty());
    }
}

// A value given up before it is finished, or one that cannot be made, leaves no file.
TEST_F(SpooledValueTest, AnUnfinishedValueLeavesNoFile) {
    std::shared_ptr<SpooledValue> value = SpooledValue::create(folder());
    ASSERT_TRUE(value);
    ASSERT_EQ(value->device().write("part of a value"), 15);
    EXPECT_EQ(files().size(), 1);
    value.reset();
    EXPECT_TRUE(files().isEmpty());

    QFile blocker(directory.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(SpooledValue::create(blocker.fileName() + QStringLiteral("/below")));
    EXPECT_FALSE(SpooledValue::create(QString()));
}

} // namespace
