#pragma once

#include "model/CategoryDefinition.h"
#include "model/Item.h"
#include "transfer/HistoryExport.h"
#include "transfer/HistoryImport.h"

#include <QList>
#include <QString>

class ModelContext;
class ModelContainer;

// A small history with every kind of value the export file carries: every type, notes, recognised
// text, previews, pins, collections (one name with a slash, one not ASCII, two differing in case),
// texts that need escaping, a time with a fraction of a second, and one item deleted and one set
// aside (neither exported). Ids and times are fixed, so its export is the same bytes every time.
namespace HistoryFixture {

// Inserts and saves the history; answers the items that export, newest first.
QList<ItemPtr> fill(ModelContext &context);

// Runs an export or an import to its end and answers its result.
// makeFile, when given, makes the file the export writes.
HistoryExport::Result exportTo(ModelContainer &container, const QString &path,
                               HistoryExport::FileMaker makeFile = {});
HistoryImport::Result importFrom(HistoryImport &import, const QString &path);
HistoryImport::Result importFrom(ModelContainer &container, const QString &path);

// Every item of the store (saved state), newest first, with deleted and set-aside ones.
QList<ItemPtr> storedItems(ModelContext &context);
QStringList collectionDescriptions(ModelContext &context); // "name colour", sorted

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace HistoryFixture
