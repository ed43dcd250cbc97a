#pragma once

#include "platform/store/Predicate.h"

#include <QVector>

#include <optional>

struct SortDescriptor {
    int attribute = -1;
    bool ascending = true;
};

// What to fetch of one entity: a condition, an order, a window and which attributes to load at once.
// Objects with equal sort keys come in the order they were stored.
struct FetchRequest {
    int entity = 0;
    Predicate predicate;
    QVector<SortDescriptor> sortBy;
    int fetchLimit = 0; // 0: no limit
    int fetchOffset = 0;
    // Attributes loaded by the fetch; the others load when first read. Empty: every attribute but
    // binary ones, which always load on demand.
    std::optional<QVector<int>> propertiesToFetch;
    // Unsaved inserts, changes and deletions of the context take part, as if saved.
    bool includePendingChanges = true;
    // fetchValues only: rows whose key is above this one, so that a long read goes through the
    // storing order a slice at a time without stepping over the earlier rows again, as an offset does.
    qint64 keysAbove = 0;
};

// A typed fetch request; T names its entity through T::entityIndex().
template <typename T> struct FetchDescriptor : FetchRequest {
    FetchDescriptor() { entity = T::entityIndex(); }
    explicit FetchDescriptor(const Predicate &p, QVector<SortDescriptor> sort = {}) {
        entity = T::entityIndex();
        predicate = p;
        sortBy = std::move(sort);
    }
};
