/*
 * Holds the state of one drag and ends it by polling the mouse buttons. Setting an item arms a
 * one-shot delayed call; tick() arms the next one while a button is held, and otherwise resets
 * everything. Each setter stores its value before emitting, so slots read the new state.
 */
#include "ui/DragDropManager.h"

#include <QGuiApplication>
#include <QPointer>

DragDropManager::DragDropManager(MonotonicClock &clock, std::function<Qt::MouseButtons()> pressedMouseButtons,
                                 QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_pressedMouseButtons(pressedMouseButtons ? std::move(pressedMouseButtons)
                                                : [] { return QGuiApplication::mouseButtons(); }) {}

DragDropManager::~DragDropManager() {
    stopDragWatcher();
}

void DragDropManager::setDraggedItem(const ItemPtr &item) {
    const bool changed = item != m_draggedItem;
    m_draggedItem = item;
    if (item)
        startDragWatcher();
    else
        stopDragWatcher();
    if (changed)
        emit draggedItemChanged();
}

void DragDropManager::setRenderingPlaceholderId(const std::optional<QUuid> &id) {
    if (id == m_renderingPlaceholderId)
        return;
    m_renderingPlaceholderId = id;
    emit renderingPlaceholderIdChanged();
}

void DragDropManager::setLandingItemId(const std::optional<QUuid> &id) {
    if (id == m_landingItemId)
        return;
    m_landingItemId = id;
    emit landingItemIdChanged();
}

void DragDropManager::resetDragState() {
    setDraggedItem(nullptr);
    setRenderingPlaceholderId(std::nullopt);
    setLandingItemId(std::nullopt);
}

void DragDropManager::startDragWatcher() {
    stopDragWatcher(); // only one watcher ever runs
    // The callback may outlive the manager, so it holds a guarded pointer rather than a bare this.
    QPointer<DragDropManager> self(this);
    m_watcher = m_clock.callAfter(watchInterval, [self] {
        if (self)
            self->tick();
    });
}

void DragDropManager::stopDragWatcher() {
    if (m_watcher)
        m_watcher->cancel();
    m_watcher.reset();
}

void DragDropManager::tick() {
    // This call has already fired, so its handle is dropped before a new one is made.
    m_watcher.reset();
    if (m_pressedMouseButtons() != Qt::NoButton || !m_draggedItem) {
        if (m_draggedItem)
            startDragWatcher(); // repeats every interval while the drag lasts
        return;
    }
    // Set only around the reset: directly connected slots run inside it and can read the spring,
    // while a change made elsewhere finds none.
    m_currentAnimation = Spring{};
    resetDragState();
    m_currentAnimation.reset();
}
