#pragma once

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "platform/store/ModelContainer.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A history store for one test: in memory, or in a file of a temporary folder.
class TestStore {
public:
    enum class Kind { Memory, File };

    explicit TestStore(Kind kind = Kind::Memory);

    ModelContainer &container() { return *m_container; }
    ModelContext &context() { return m_container->mainContext(); }
    QString path() const { return m_path; }
    // Closes and opens the file again (file stores only), as a later start of the application would.
    void reopen();
    // A second container on the same file, opened read-only (file stores only); null on failure,
    // which the test is told of.
    std::unique_ptr<ModelContainer> openReadOnly() const;

    // A store file at any path, opened as the application opens it, without autosave.
    static std::unique_ptr<ModelContainer> openAt(const QString &path, bool readOnly = false);

private:
    std::unique_ptr<ModelContainer> openFile(bool readOnly) const;

    Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
    std::unique_ptr<ModelContainer> m_container;
};

// A text item with the given text and time, not inserted yet.
ItemPtr makeTextItem(const QString &text, const QDateTime &timestamp = QDateTime::currentDateTimeUtc(),
                     const QString &contentType = QStringLiteral("text"));
// The texts of the items the store holds (saved state only, unsaved changes left out), oldest first;
// an item without text shows as absentText.
QStringList savedTexts(ModelContext &context, const QString &absentText = QString());
// The same for the live items only, those neither marked deleted nor set aside (as a deletion that
// can still be undone does).
QStringList liveTexts(ModelContext &context, const QString &absentText = QString());
// A store file as an earlier installation might have left it, crafted so that reading its items
// never ends: its item table is a view over an endless sequence, with the columns of the real one.
void writeStoreWithEndlessItemView(const QString &path);
// A store file whose rows keep their digests as hexadecimal text, as versions before 1.3.0 wrote
// them: every row's, in a store of 1.2.0; or every other row's, in a store of the current version,
// as a rewrite of the digests as bytes that was killed half-way leaves it. `fill` inserts the
// items into the store's main context; they are saved afterwards.
enum class TextDigestRows { all, everyOther };
void writeStoreWithTextDigests(const QString &path, TextDigestRows rows,
                               const std::function<void(ModelContext &)> &fill);
// A UTC time a number of seconds after a fixed reference.
QDateTime testTime(qint64 seconds);
