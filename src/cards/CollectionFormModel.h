#pragma once

#include "cards/CollectionModalPalette.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The decisions of the collection create and edit dialog, without a window: the name's validation,
// the chosen colour, the state after a refused save and what is spoken to assistive technologies
// when. The dialog shows this model and forwards the user's input to it.
class CollectionFormModel : public QObject {
    Q_OBJECT
public:
    // Saves the trimmed name and the colour; true when saved (the owner then removes the dialog).
    using SaveHandler = std::function<bool(const QString &name, const QString &colorHex)>;
    // Speaks a text to assistive technologies.
    using Announcer = std::function<void(const QString &text)>;

    static QString duplicateNameMessage();
    static QString saveFailureMessage();

    // `existingNames` are the names the new one must not repeat (in edit mode, those of the other
    // collections). The name starts exactly as given; the colour trimmed and upper-cased.
    CollectionFormModel(const QStringList &existingNames, const QString &initialName,
                        const QString &initialColorHex, bool isEditing, SaveHandler onCreate,
                        Announcer announceError, QObject *parent = nullptr);

    bool isEditing() const { return m_isEditing; }

    QString name() const { return m_name; }
    // An edit of the name; any change clears the failed state.
    void setName(const QString &name);
    QString trimmedName() const;

    // The trimmed name is not empty and equals a trimmed existing name, letter case ignored but
    // not accents, in the user's locale.
    bool isDuplicateName() const;
    bool canSave() const;
    // The duplicate text wins over the save failure; none for a valid (or empty) name.
    std::optional<QString> nameErrorMessage() const;
    bool saveFailed() const { return m_saveFailed; }

    const QList<CollectionModalPalette::Choice> &colorChoices() const { return m_choices; }
    QString selectedColor() const { return m_selectedColor; }
    void selectColor(const QString &hex);
    // The swatch under the pointer: a leave only clears it when it is still that swatch's, so a
    // quick move to the next swatch keeps the new one.
    std::optional<QString> hoveredColor() const { return m_hoveredColor; }
    void hoverEntered(const QString &hex);
    void hoverLeft(const QString &hex);

    // The texts of the mode.
    QString title() const;
    QString subtitle() const;
    QString primaryButtonTitle() const;
    QString iconGlyph() const;
    // The name field's accessible hint.
    QString nameFieldHint() const;

    // The dialog is on screen: an error present now is spoken once.
    void appear();

    enum class SubmitResult { saved, failed, refused };
    // The primary button and Return: saves when the name allows it; a refused save enters the
    // failed state and asks for the name field's focus; a name that does not allow saving only
    // repeats its error aloud. An empty name does nothing.
    SubmitResult submit();

Q_SIGNALS:
    // Something shown changed.
    void changed();
    void focusNameFieldRequested();
    void saved();

private:
    // Emits changed() and speaks an error message that has just appeared or changed.
    void publish();
    void announce(const QString &text);

    QStringList m_existingNames;
    QString m_name;
    QString m_selectedColor;
    std::optional<QString> m_hoveredColor;
    bool m_saveFailed = false;
    bool m_isEditing;
    bool m_appeared = false;
    std::optional<QString> m_lastMessage;
    QList<CollectionModalPalette::Choice> m_choices;
    SaveHandler m_onCreate;
    Announcer m_announceError;
};
