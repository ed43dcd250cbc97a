#include "model/HistoryClearing.h"

#include "model/ClipboardDeletionUndo.h"
#include "model/Item.h"
#include "model/PersistenceLog.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreWriter.h"

namespace {
// How long the clearing waits for copies already handed to the store writer.
constexpr std::chrono::seconds writerWait{2};
} // namespace

HistoryClearing::HistoryClearing(ModelContext &context, ClipboardDeletionUndo &undo, StoreWriter *writer)
    : m_context(context)
    , m_undo(undo)
    , m_writer(writer) {}

bool HistoryClearing::clear() {
    if (m_writer)
        m_writer->waitUntilIdle(writerWait);
    // Pending changes first, so that the deletion of every row meets nothing unsaved.
    if (const auto error = m_context.save()) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return false;
    }
    if (const auto error = m_context.deleteAllRows(Item::entityIndex())) {
        KESTROVA_LOG_PERSISTENCE_FAILURE(*error, "save");
        return false;
    }
    // Its rows are gone already; emptied, it offers no undo of an earlier deletion.
    m_undo.clear();
    return true;
}
