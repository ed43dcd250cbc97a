#pragma once

#include <QUuid>

#include <functional>
#include <optional>

// The rules of the Ctrl+C shortcut over the hovered card, apart from the key handling.
namespace DashboardHoverCopy {
// A card reports its copy action when the pointer enters it and none when the pointer leaves it
// or the card leaves the grid. An action replaces the target; none clears it only when the target
// is that card, so a card the pointer has left never wipes out the one it entered meanwhile.
void applyTargetUpdate(std::optional<QUuid> &targetId, std::function<void()> &targetAction,
                       const QUuid &cardId, std::function<void()> action);
// Whether the handler gets an action provider: not on the settings screen, not with the details
// pane open, not while interaction is blocked.
bool providesAction(bool inSettings, bool detailsOpen, bool interactionBlocked);
} // namespace DashboardHoverCopy
