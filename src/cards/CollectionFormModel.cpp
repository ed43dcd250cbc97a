/*
 * Keeps the state behind a form with a name and a colour, and turns input into a changed() signal,
 * a spoken error or a save. The error text is worked out on demand from the name, the existing
 * names and the failed flag. Name edits and save results go through publish(), which compares that
 * text with m_lastMessage so that an unchanged error is not spoken again. Colour and hover changes
 * bypass it, because they cannot alter the error. Before appear() has run, publish() only records
 * errors.
 */
#include "cards/CollectionFormModel.h"

#include <QCollator>
#include <QPointer>

QString CollectionFormModel::duplicateNameMessage() {
    return QStringLiteral("A collection with this name already exists.");
}

QString CollectionFormModel::saveFailureMessage() {
    return QStringLiteral("Couldn't save the collection. Please try again.");
}

CollectionFormModel::CollectionFormModel(const QStringList &existingNames, const QString &initialName,
                                         const QString &initialColorHex, bool isEditing, SaveHandler onCreate,
                                         Announcer announceError, QObject *parent)
    : QObject(parent)
    , m_existingNames(existingNames)
    , m_name(initialName)
    , m_selectedColor(CollectionModalPalette::normalizedHex(initialColorHex))
    , m_isEditing(isEditing)
    , m_choices(CollectionModalPalette::choices(initialColorHex))
    , m_onCreate(std::move(onCreate))
    , m_announceError(std::move(announceError)) {
    // The starting point for publish(): an error that the initial name already carries does not
    // count as new there and is left for appear() to speak.
    m_lastMessage = nameErrorMessage();
}

void CollectionFormModel::setName(const QString &name) {
    // The raw text is compared, so adding a trailing space counts as an edit and clears a save
    // failure although the trimmed name stays the same.
    if (name == m_name)
        return;
    m_name = name;
    // Has to come before publish(), which would otherwise still derive the old save failure as the
    // current message.
    m_saveFailed = false;
    publish();
}

QString CollectionFormModel::trimmedName() const {
    return m_name.trimmed();
}

bool CollectionFormModel::isDuplicateName() const {
    const QString trimmed = trimmedName();
    if (trimmed.isEmpty())
        return false;
    // The same comparison the store applies when it saves a collection's name: case-insensitive,
    // accents significant, the user's locale.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return std::any_of(m_existingNames.cbegin(), m_existingNames.cend(), [&](const QString &existing) {
        // Both sides are trimmed, so " work " repeats "Work", while "Café" and "Cafe" remain two
        // names.
        return collator.compare(existing.trimmed(), trimmed) == 0;
    });
}

bool CollectionFormModel::canSave() const {
    // The failed flag is left out on purpose of the rule: after a failed save the same name can be
    // submitted again.
    return !trimmedName().isEmpty() && !isDuplicateName();
}

std::optional<QString> CollectionFormModel::nameErrorMessage() const {
    if (isDuplicateName())
        return duplicateNameMessage();
    if (m_saveFailed)
        return saveFailureMessage();
    return std::nullopt;
}

void CollectionFormModel::selectColor(const QString &hex) {
    // An exact comparison, and the value is stored as passed, without the constructor's
    // normalisation; a different letter case counts as another colour.
    if (hex == m_selectedColor)
        return;
    m_selectedColor = hex;
    Q_EMIT changed();
}

void CollectionFormModel::hoverEntered(const QString &hex) {
    if (m_hoveredColor == hex)
        return;
    m_hoveredColor = hex;
    Q_EMIT changed();
}

void CollectionFormModel::hoverLeft(const QString &hex) {
    if (m_hoveredColor != hex)
        return;
    m_hoveredColor.reset();
    Q_EMIT changed();
}

QString CollectionFormModel::title() const {
    return m_isEditing ? QStringLiteral("Edit Collection") : QStringLiteral("Create a New Collection");
}

QString CollectionFormModel::subtitle() const {
    return m_isEditing ? QStringLiteral("Update your collection's name and color.")
                       : QStringLiteral("Keep related clipboard items together in one place.");
}

QString CollectionFormModel::primaryButtonTitle() const {
    return m_isEditing ? QStringLiteral("Save") : QStringLiteral("Create");
}

QString CollectionFormModel::iconGlyph() const {
    return m_isEditing ? QStringLiteral("Edit") : QStringLiteral("Folder");
}

QString CollectionFormModel::nameFieldHint() const {
    if (const auto message = nameErrorMessage())
        return QStringLiteral("Error: ") + *message;
    return QStringLiteral("For example: Work, Ideas, or Inspiration.");
}

void CollectionFormModel::appear() {
    if (m_appeared)
        return;
    m_appeared = true;
    // Storing the message as well as speaking it keeps the next publish() from repeating it.
    m_lastMessage = nameErrorMessage();
    if (m_lastMessage)
        announce(*m_lastMessage);
}

CollectionFormModel::SubmitResult CollectionFormModel::submit() {
    // A refusal changes no state and emits no signal. The text is announced directly because
    // publish() stays silent when the message equals the last one.
    if (!canSave()) {
        if (isDuplicateName())
            announce(duplicateNameMessage());
        else if (m_saveFailed)
            announce(saveFailureMessage());
        return SubmitResult::refused;
    }
    // Read before the result overwrites the flag; it tells a repeated failure from a first one
    // further down.
    const bool wasFailed = m_saveFailed;
    // The owner may remove the dialog, and this model with it, while it saves.
    QPointer<CollectionFormModel> self(this);
    // A copy: the stored callback goes with this model if the owner removes it.
    const auto onCreate = m_onCreate;
    // With no callback set, the attempt counts as a failed save.
    const bool ok = onCreate ? onCreate(trimmedName(), m_selectedColor) : false;
    // Once the model is gone only locals may be used, so the result comes from `ok` and no signal
    // is sent.
    if (!self)
        return ok ? SubmitResult::saved : SubmitResult::failed;
    m_saveFailed = !ok;
    publish();
    if (ok) {
        Q_EMIT saved();
        return SubmitResult::saved;
    }
    Q_EMIT focusNameFieldRequested();
    // A first failure was spoken by publish() as a new message; a repeated one is spoken here.
    if (wasFailed) {
        if (const auto message = nameErrorMessage())
            announce(*message);
    }
    return SubmitResult::failed;
}

void CollectionFormModel::publish() {
    const std::optional<QString> message = nameErrorMessage();
    // Decided before m_lastMessage is overwritten. Going from no error to a duplicate speaks;
    // going back to none is silent but resets the comparison, so returning to the duplicate speaks
    // again.
    const bool announceNow = m_appeared && message && message != m_lastMessage;
    m_lastMessage = message;
    Q_EMIT changed();
    if (announceNow)
        announce(*message);
}

void CollectionFormModel::announce(const QString &text) {
    if (m_announceError)
        m_announceError(text);
}
