/*
 * Sets and clears the hovered card's id and copy action together, in variables the caller owns, so
 * no state is kept here.
 */
#include "dashboard/DashboardHoverCopy.h"

void DashboardHoverCopy::applyTargetUpdate(std::optional<QUuid> &targetId,
                                           std::function<void()> &targetAction, const QUuid &cardId,
                                           std::function<void()> action) {
    if (action) {
        targetId = cardId;
        targetAction = std::move(action);
        return;
    }
    // If card B reports its action before A's empty one arrives, targetId holds B and both values
    // stay.
    if (targetId && *targetId == cardId) {
        targetId.reset();
        targetAction = nullptr;
    }
}

bool DashboardHoverCopy::providesAction(bool inSettings, bool detailsOpen, bool interactionBlocked) {
    return !inSettings && !detailsOpen && !interactionBlocked;
}
