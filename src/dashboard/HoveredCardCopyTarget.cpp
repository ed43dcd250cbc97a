/*
 * Hands the held target and the card's report to the shared update rule.
 */
#include "dashboard/HoveredCardCopyTarget.h"

#include "dashboard/DashboardHoverCopy.h"

void HoveredCardCopyTarget::update(const QUuid &id, const std::function<void()> &action) {
    DashboardHoverCopy::applyTargetUpdate(m_id, m_action, id, action);
}
