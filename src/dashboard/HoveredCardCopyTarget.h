#pragma once

#include <QUuid>

#include <functional>
#include <optional>

// The card under the pointer and its copy action, written by the cards as the pointer moves and
// read when Ctrl+C is pressed. A plain object: writing it redraws nothing. Main thread only.
class HoveredCardCopyTarget {
public:
    std::optional<QUuid> id() const { return m_id; }
    std::function<void()> action() const { return m_action; }

    // A card reports its action (the pointer entered it) or withdraws it (the pointer left, or the
    // card was taken away). An action replaces whatever was held; a withdrawal clears the target
    // only when it holds that same card, so a card the pointer has left never clears the card the
    // pointer has entered meanwhile.
    void update(const QUuid &id, const std::function<void()> &action);

private:
    std::optional<QUuid> m_id;
    std::function<void()> m_action;
};
