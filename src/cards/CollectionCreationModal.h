#pragma once

#include "cards/CollectionDialogCard.h"
#include "cards/CollectionFormModel.h"

#include <QList>
#include <QStringList>

class CollectionColorSwatch;
class CollectionErrorLine;
class CollectionNameField;
class ThemedTextLine;

// The dialog card in which the user names a new collection and picks its colour, or renames and
// recolours one. It saves nothing itself: the owner's onCreate gets the trimmed name and the
// chosen colour and answers whether it saved (then the owner removes the dialog); a refusal keeps
// the dialog open with its message.
class CollectionCreationModal : public CollectionDialogCard {
    Q_OBJECT
public:
    struct Actions {
        // The close button and Escape; nothing is saved.
        std::function<void()> onClose;
        CollectionFormModel::SaveHandler onCreate;
        // Speaks an error text; unset, the dialog announces through the platform's accessibility
        // layer itself.
        CollectionFormModel::Announcer announceError;
    };

    // In create mode: the names of all collections, an empty name and the first collection
    // colour; in edit mode: the names of the other collections, the collection's name and colour.
    CollectionCreationModal(const QStringList &existingNames, const QString &initialName,
                            const QString &initialColorHex, bool isEditing, Actions actions,
                            QWidget *parent = nullptr);

    CollectionFormModel &model() { return *m_model; }
    CollectionNameField *nameField() const { return m_field; }
    CollectionErrorLine *errorLine() const { return m_error; }
    const QList<CollectionColorSwatch *> &swatches() const { return m_swatches; }
    QString title() const;

    // Return in the name field and the primary button.
    void submit();

Q_SIGNALS:
    // The owner's onCreate answered true.
    void saved();

protected:
    void defaultAction() override { submit(); }
    void closeAction() override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    Actions m_actions;
    CollectionFormModel *m_model;
    ThemedTextLine *m_title;
    CollectionNameField *m_field;
    CollectionErrorLine *m_error;
    QList<CollectionColorSwatch *> m_swatches;
    bool m_shown = false;
};
