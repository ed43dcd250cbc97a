#pragma once

class ClipboardDeletionUndo;
class ModelContext;
class StoreWriter;

// Deletes the whole history at once: every item (pinned ones, members of collections, items
// marked deleted and rows set aside for an undo) in one transaction of bulk statements that never
// loads an item, while the collections stay, empty. Nothing deleted earlier can be undone
// afterwards. Every window, count, the sync snapshot and the sync service learn of it through the
// context's announcement of the deleted rows. A failure keeps everything. Main thread only.
class HistoryClearing {
public:
    // The writer, when given, first stores the copies handed to it, so that they go too.
    HistoryClearing(ModelContext &context, ClipboardDeletionUndo &undo, StoreWriter *writer = nullptr);

    // True when the history is cleared, also when it was empty already; false when a save failed
    // (logged), with nothing deleted.
    bool clear();

private:
    ModelContext &m_context;
    ClipboardDeletionUndo &m_undo;
    StoreWriter *m_writer;
};
