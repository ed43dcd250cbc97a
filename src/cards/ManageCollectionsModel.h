#pragma once

#include "model/CategoryDefinition.h"
#include "model/CollectionMembershipDraft.h"
#include "model/Item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

// The decisions of the manage-collections dialog, without a window: the draft of membership
// changes for the edited items, the state after a refused save, the texts and the list's height.
class ManageCollectionsModel : public QObject {
    Q_OBJECT
public:
    // Applies the changes (collection id: true puts every item in, false takes every item out);
    // true when applied and saved (the owner then removes the dialog).
    using SaveHandler = std::function<bool(const QHash<QUuid, bool> &changes)>;
    using Announcer = std::function<void(const QString &text)>;

    static constexpr int rowHeight = 33;
    static constexpr int rowSpacing = 8;
    static constexpr int maxListHeight = 197; // five rows
    static constexpr int countLineThreshold = 6;

    static QString saveErrorMessage();
    // Rows of 33 with 8 between them, at most five shown at once; 0 for no collections.
    static int listHeight(qsizetype collectionCount);

    ManageCollectionsModel(const QList<ItemPtr> &items, const QList<CategoryDefinitionPtr> &collections,
                           SaveHandler onSave, std::function<void()> onClose, Announcer announceError,
                           QObject *parent = nullptr);

    const QList<ItemPtr> &items() const { return m_items; }
    const QList<CategoryDefinitionPtr> &collections() const { return m_collections; }
    const CollectionMembershipDraft &draft() const { return m_draft; }

    CollectionMembershipState state(const QUuid &collectionID) const { return m_draft.state(collectionID); }
    // A click on a collection's box or label; a change of the pending decisions clears the
    // failed state.
    void toggle(const QUuid &collectionID);

    bool saveFailed() const { return m_saveFailed; }

    // The pending decisions of an earlier dialog of the same items, kept for the collections this
    // one lists (the dialog is made again when the collections change while it is open).
    void adoptChanges(const QHash<QUuid, bool> &changes);

    bool hasCollections() const { return !m_collections.isEmpty(); }
    bool showsCountLine() const { return m_collections.size() >= countLineThreshold; }
    QString countLine() const;
    QString subtitle() const;
    // "N items selected" for two or more items; the single item shows its preview instead.
    QString selectionSummary() const;

    // The footer button: "Save" (enabled only with pending changes) or, without collections,
    // "Close" (always enabled).
    QString footerTitle() const;
    bool isFooterEnabled() const;
    QString footerHint() const;

    // The footer button's action: closes when there is no collection, does nothing without
    // pending changes, else hands the changes to the owner; a refused save keeps them, asks for
    // the footer button's focus and speaks the error.
    void save();

Q_SIGNALS:
    void changed();
    void focusSaveRequested();
    // The owner's onSave answered true.
    void saved();

private:
    QList<ItemPtr> m_items;
    QList<CategoryDefinitionPtr> m_collections;
    CollectionMembershipDraft m_draft;
    bool m_saveFailed = false;
    SaveHandler m_onSave;
    std::function<void()> m_onClose;
    Announcer m_announceError;
};
