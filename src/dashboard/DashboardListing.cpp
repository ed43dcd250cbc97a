#include "dashboard/DashboardListing.h"

qsizetype DashboardListing::indexOf(const QUuid &id) const {
    if (m_indexedSize != ids.size()) {
        m_positions.clear();
        m_positions.reserve(ids.size());
        // The first position wins should an id ever appear twice.
        for (qsizetype i = ids.size() - 1; i >= 0; --i)
            m_positions.insert(ids[i], i);
        m_indexedSize = ids.size();
    }
    return m_positions.value(id, -1);
}
