/*
 * Runs the export of a fixture history on a store kept in a file and checks the outcome, the bytes
 * written, the permissions and what is left in the folder. Most tests call a helper that returns
 * the result; the last one drives the job itself, since it has to act while the export's thread is
 * held. Replacing the file maker is how tests bring in a full disk or a pause. The expected bytes
 * come from a checked-in file, so a change of the format shows here.
 */
#include "transfer/HistoryExport.h"

#include "model/Item.h"
#include "platform/store/ModelContainer.h"
#include "transfer/ExportTempFile.h"

#include "support/FullDiskExportFile.h"
#include "support/HistoryFixture.h"
#include "support/TestStore.h"
#include "support/WorkerGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace HistoryFixture;

namespace {

// Where the checked-in export of the fixture's history is.
QString expectedExportPath() {
    return QStringLiteral(KESTROVA_TEST_DATA_DIR "/fixture-export.json");
}

// Follows symbolic links, as stat does, so for a link this gives the mode of its target. The mask
// drops the file type and keeps the permission bits, so a plain file with mode 0100600 gives 0600.
// If stat fails, the zeroed struct makes the result 0.
mode_t fileMode(const QString &path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_mode & 07777;
}

class HistoryExportTest : public ::testing::Test {
protected:
    QString target(const QString &name = QStringLiteral("export.json")) const {
        return folder.filePath(name);
    }

    TestStore store{TestStore::Kind::File};
    QTemporaryDir folder;
};

TEST_F(HistoryExportTest, WritesTheLiveHistoryExactlyAsTheFileFormatSays) {
    fill(store.context());
    const HistoryExport::Result result = exportTo(store.container(), target());
    ASSERT_EQ(result.outcome, HistoryExport::Result::Outcome::exported)
        << result.errorDescription.toStdString();
    EXPECT_EQ(result.exportedCount, 4);
    const QByteArray written = readFile(target());
    const QByteArray expected = readFile(expectedExportPath());
    // Without this check, a missing or empty expected file could agree with an export that wrote
    // nothing.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(written.toStdString(), expected.toStdString());
}

TEST_F(HistoryExportTest, AnEmptyHistoryWritesAnEmptyList) {
    const HistoryExport::Result result = exportTo(store.container(), target());
    ASSERT_EQ(result.outcome, HistoryExport::Result::Outcome::exported);
    EXPECT_EQ(result.exportedCount, 0);
    EXPECT_EQ(readFile(target()), QByteArray("[]"));
}

TEST_F(HistoryExportTest, ANewFileIsReadableByItsOwnerOnly) {
    fill(store.context());
    // Under this umask an ordinary new file, asked for with 0666, would get 0644, so 0600 can only
    // come from the export. The umask belongs to the whole process and is put back before the
    // first assertion that could end the test.
    const mode_t previous = ::umask(022);
    const HistoryExport::Result result = exportTo(store.container(), target());
    ::umask(previous);
    ASSERT_EQ(result.outcome, HistoryExport::Result::Outcome::exported);
    EXPECT_EQ(fileMode(target()), 0600u);
}

TEST_F(HistoryExportTest, AFullDiskIsNamedAndLeavesTheFileItReplacesAsItWas) {
    fill(store.context());
    const QByteArray previousBackup("[\n  { \"an\" : \"earlier backup\" }\n]");
    writeFile(target(), previousBackup);
    // Room for the start of the file only.
    const HistoryExport::Result result = exportTo(store.container(), target(), [](const QString &path) {
        return std::make_unique<FullDiskExportFile>(path, 100);
    });
    EXPECT_EQ(result.outcome, HistoryExport::Result::Outcome::failed);
    EXPECT_EQ(result.errorDescription,
              QStringLiteral("The file could not be written: No space left on device."));
    EXPECT_EQ(readFile(target()), previousBackup);
    // Hidden files are listed too, so that a partly written file left under a dotted name would be
    // noticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("export.json")});
}

TEST_F(HistoryExportTest, ASymbolicLinkAtTheChosenNameIsReplacedAndItsTargetLeftAlone) {
    fill(store.context());
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("unrelated.txt"));
    const QByteArray unrelated("an unrelated file outside the chosen folder\n");
    writeFile(outside, unrelated);
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(outside, target()));

    const HistoryExport::Result result = exportTo(store.container(), target());
    ASSERT_EQ(result.outcome, HistoryExport::Result::Outcome::exported)
        << result.errorDescription.toStdString();
    EXPECT_EQ(readFile(outside), unrelated);
    EXPECT_EQ(fileMode(outside), 0644u);
    // Asked of the link itself. The read and the mode check below follow links, so they say
    // something about a new file only once this holds.
    EXPECT_FALSE(QFileInfo(target()).isSymLink());
    EXPECT_EQ(readFile(target()), readFile(expectedExportPath()));
    EXPECT_EQ(fileMode(target()), 0600u);
}

TEST_F(HistoryExportTest, AFolderThatCannotBeWrittenIsReported) {
    const HistoryExport::Result result =
        exportTo(store.container(), folder.filePath(QStringLiteral("missing/export.json")));
    EXPECT_EQ(result.outcome, HistoryExport::Result::Outcome::failed);
    EXPECT_TRUE(result.errorDescription.startsWith(QStringLiteral("The file could not be written")))
        << result.errorDescription.toStdString();
}

TEST_F(HistoryExportTest, WritesTheItemsAsTheyWereWhenItStartedAndCanBeCancelled) {
    fill(store.context());
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "completed");
        // The completed round leaves its export behind, which would make the cancelled round's
        // check for no file fail.
        QFile::remove(target());
        // The export's own thread waits at its first record while the test saves and cancels.
        WorkerGate gate;
        HistoryExport job(store.container().connectionSource());
        // The lambda holds the gate by reference. The gate is declared before the job and so
        // destroyed after it.
        job.setFileMaker([&gate](const QString &path) {
            gate.reached();
            return std::make_unique<ExportTempFile>(path);
        });
        QSignalSpy finished(&job, &HistoryExport::finished);
        QSignalSpy progress(&job, &HistoryExport::progressChanged);
        ASSERT_TRUE(job.start(target()));
        // The insert below must come after this point, or the item could be part of what the
        // export reads.
        gate.waitUntilReached();
        // Saved after the export began: not part of it.
        store.context().insert(makeTextItem(QStringLiteral("later"), QDateTime::currentDateTimeUtc()));
        ASSERT_FALSE(store.context().save());
        if (cancel)
            job.cancel();
        gate.open();
        ASSERT_TRUE(finished.wait(120'000));
        const auto result = finished.first().first().value<HistoryExport::Result>();
        if (cancel) {
            EXPECT_EQ(result.outcome, HistoryExport::Result::Outcome::cancelled);
            EXPECT_FALSE(QFileInfo::exists(target()));
            EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        } else {
            EXPECT_EQ(result.outcome, HistoryExport::Result::Outcome::exported);
            EXPECT_EQ(result.exportedCount, 4);
            EXPECT_FALSE(readFile(target()).contains("later"));
            ASSERT_FALSE(progress.isEmpty());
            // The last progress report must have both its numbers at 4, the count of exported
            // items.
            EXPECT_EQ(progress.last().at(0).toLongLong(), 4);
            EXPECT_EQ(progress.last().at(1).toLongLong(), 4);
        }
    }
}

} // namespace
