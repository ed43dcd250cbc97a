#include "dashboard/HoveredCardCopyTarget.h"

void HoveredCardCopyTarget::update(const QUuid &id, const std::function<void()> &action) {
    if (action) {
        m_id = id;
        m_action = action;
        return;
    }
    if (m_id == id) {
        m_id.reset();
        m_action = nullptr;
    }
}
