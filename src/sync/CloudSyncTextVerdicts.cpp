/*
 * Answers sensitivity from two tables, one for the pass under way and one for the pass before, and
 * scans a text only when neither holds it. The scanning can also be done ahead in bulk: unjudged()
 * picks the texts, judge() scans them without touching the tables, and remember() files the
 * results where isSensitive() looks first.
 */
#include "sync/CloudSyncTextVerdicts.h"

#include "model/SensitiveContentDetector.h"
#include "platform/system/WorkerPools.h"

#include <QSet>

void CloudSyncTextVerdicts::startPass() {
    // The older table is dropped here, so two calls with no lookup between them forget every
    // verdict.
    m_previous = std::exchange(m_current, {});
    m_current.reserve(m_previous.size());
}

bool CloudSyncTextVerdicts::isSensitive(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return false;
    if (const auto found = m_current.constFind(*text); found != m_current.cend())
        return *found;
    bool sensitive;
    if (const auto known = m_previous.constFind(*text); known != m_previous.cend())
        sensitive = *known;
    else
        sensitive = SensitiveContentDetector::sensitiveContentReason(*text).has_value();
    // A verdict found in the previous table is stored again as well, which carries it past the
    // next startPass().
    m_current.insert(*text, sensitive);
    return sensitive;
}

bool CloudSyncTextVerdicts::isSynchronisable(const CloudSyncPayload &payload) {
    // Evaluation stops at the first sensitive text, so the texts after it may get no verdict in
    // this pass.
    return !isSensitive(payload.textContent) && !isSensitive(payload.note) &&
           !isSensitive(payload.extractedText) && !isSensitive(payload.name) && payload.fitsInRecord();
}

QList<QString> CloudSyncTextVerdicts::unjudged(const QList<ItemPtr> &items) const {
    QSet<QString> unknown;
    const auto consider = [&](const std::optional<QString> &text) {
        if (text && !text->isEmpty() && !m_current.contains(*text) && !m_previous.contains(*text))
            unknown.insert(*text);
    };
    for (const ItemPtr &item : items) {
        if (item->deletedAt() || !item->isTextual())
            continue;
        consider(item->textContent());
        consider(item->note());
        consider(item->extractedText());
    }
    return QList<QString>(unknown.cbegin(), unknown.cend());
}

QList<bool> CloudSyncTextVerdicts::judge(const QList<QString> &texts) {
    // Each verdict depends on its text alone.
    return WorkerPools::sync().mapped(texts, [](const QString &text) {
        return SensitiveContentDetector::sensitiveContentReason(text).has_value();
    });
}

void CloudSyncTextVerdicts::remember(const QList<QString> &texts, const QList<bool> &sensitive) {
    m_current.reserve(m_current.size() + texts.size());
    // A text beyond the shorter list stays unjudged, and isSensitive() scans it when it meets it.
    for (qsizetype i = 0; i < texts.size() && i < sensitive.size(); ++i)
        m_current.insert(texts[i], sensitive[i]);
}
