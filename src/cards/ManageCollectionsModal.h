#pragma once

#include "cards/CollectionDialogCard.h"
#include "cards/ManageCollectionsModel.h"

#include <QList>

class CollectionErrorLine;
class CollectionItemPreview;
class CollectionMembershipRow;
class DashboardToolbarButton;
class QScrollArea;
class ThemedTextLine;

// The dialog card in which the user puts one or more history items into collections or takes
// them out: every collection with a three-state box (all, some or none of the items in it), the
// pending changes handed to the owner's onSave. A refused save keeps the dialog and its pending
// changes, with its message; the owner removes the dialog after a successful one.
class ManageCollectionsModal : public CollectionDialogCard {
    Q_OBJECT
public:
    struct Actions {
        // The close button, Escape and the footer's "Close"; nothing is saved.
        std::function<void()> onClose;
        ManageCollectionsModel::SaveHandler onSave;
        // The empty list's "Create Collection": the owner shows the create dialog instead.
        std::function<void()> onCreateCollection;
        // Speaks an error text; unset, the dialog announces through the platform's accessibility
        // layer itself.
        ManageCollectionsModel::Announcer announceError;
    };

    // `items`: at least one; `collections`: all of them, in the order listed.
    ManageCollectionsModal(const QList<ItemPtr> &items, const QList<CategoryDefinitionPtr> &collections,
                           Actions actions, QWidget *parent = nullptr);

    ManageCollectionsModel &model() { return *m_model; }
    const QList<CollectionMembershipRow *> &rows() const { return m_rows; }
    CollectionMembershipRow *row(const QUuid &collectionID) const;
    // The list's viewport (none without collections).
    QScrollArea *list() const { return m_list; }
    ThemedTextLine *countLine() const { return m_countLine; }
    CollectionItemPreview *preview() const { return m_preview; }
    CollectionErrorLine *errorLine() const { return m_error; }
    DashboardToolbarButton *createCollectionButton() const { return m_createButton; }

Q_SIGNALS:
    void createCollectionRequested();
    // The owner's onSave answered true.
    void saved();

protected:
    void defaultAction() override;
    void closeAction() override;

private:
    void refresh();

    Actions m_actions;
    ManageCollectionsModel *m_model;
    QList<CollectionMembershipRow *> m_rows;
    QScrollArea *m_list = nullptr;
    ThemedTextLine *m_countLine = nullptr;
    CollectionItemPreview *m_preview = nullptr;
    CollectionErrorLine *m_error;
    DashboardToolbarButton *m_createButton = nullptr;
};
