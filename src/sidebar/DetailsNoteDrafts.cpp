/*
 * Holds typed notes by item id and lets them win over the item's own note until a save succeeds.
 */
#include "sidebar/DetailsNoteDrafts.h"

QString DetailsNoteDrafts::text(const Item &item) const {
    if (const auto it = m_unsaved.constFind(item.id()); it != m_unsaved.cend())
        return *it;
    return item.note().value_or(QString());
}

bool DetailsNoteDrafts::commit(const QString &text, Item &item, const Save &save) {
    const QUuid id = item.id();
    // Kept before saving, so a failed save() leaves the text here.
    m_unsaved.insert(id, text);
    item.setNote(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
    item.refreshStoredDataByteCount();
    const bool ok = save();
    if (ok)
        m_unsaved.remove(id);
    Q_EMIT changed(id);
    return ok;
}
