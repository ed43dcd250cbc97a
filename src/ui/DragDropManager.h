#pragma once

#include "model/Item.h"
#include "platform/system/MonotonicClock.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The one shared record of an in-app drag of a history item: the item being dragged, the card
// drawn as its placeholder and the card that plays the landing animation after a drop. While an
// item is set, a watcher looks at the mouse buttons every 0.1 s and clears everything, animated,
// once none is held, so a drag that ends anywhere leaves nothing behind.
class DragDropManager : public QObject {
    Q_OBJECT
public:
    // The spring that a reset by the watcher runs in.
    struct Spring {
        double response = 0.35;
        double dampingFraction = 0.8;
        double blendDuration = 0;
        friend bool operator==(const Spring &, const Spring &) = default;
    };

    static constexpr std::chrono::milliseconds watchInterval{100};

    // The clock runs the watcher; the button query answers which mouse buttons are held.
    explicit DragDropManager(MonotonicClock &clock = MonotonicClock::system(),
                             std::function<Qt::MouseButtons()> pressedMouseButtons = {},
                             QObject *parent = nullptr);
    ~DragDropManager() override;

    ItemPtr draggedItem() const { return m_draggedItem; }
    // Every assignment runs the watcher rule, also one that does not change the value: an item
    // (re)starts the watcher, none stops it.
    void setDraggedItem(const ItemPtr &item);

    std::optional<QUuid> renderingPlaceholderId() const { return m_renderingPlaceholderId; }
    void setRenderingPlaceholderId(const std::optional<QUuid> &id);

    std::optional<QUuid> landingItemId() const { return m_landingItemId; }
    void setLandingItemId(const std::optional<QUuid> &id);

    // Empties the three fields: the item first (which stops the watcher), then the two ids.
    void resetDragState();

    // During the change signals of a reset by the watcher: the spring to animate that change with.
    std::optional<Spring> currentAnimation() const { return m_currentAnimation; }
    bool isWatching() const { return m_watcher && m_watcher->isPending(); }

signals:
    void draggedItemChanged();
    void renderingPlaceholderIdChanged();
    void landingItemIdChanged();

private:
    void startDragWatcher();
    void stopDragWatcher();
    void tick();

    MonotonicClock &m_clock;
    std::function<Qt::MouseButtons()> m_pressedMouseButtons;
    std::shared_ptr<DelayedCall> m_watcher;
    ItemPtr m_draggedItem;
    std::optional<QUuid> m_renderingPlaceholderId;
    std::optional<QUuid> m_landingItemId;
    std::optional<Spring> m_currentAnimation;
};
