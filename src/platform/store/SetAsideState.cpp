/*
 * Keeps one atomic number per entity: the lowest bit says rows may be set aside, the higher bits
 * count the calls that said so.
 */
#include "platform/store/SetAsideState.h"

SetAsideState::SetAsideState(int entityCount)
    : m_flags(std::size_t(entityCount)) {
    for (std::atomic<quint64> &flag : m_flags)
        flag.store(1);
}

quint64 SetAsideState::read(int entity) const {
    return m_flags[std::size_t(entity)].load();
}

void SetAsideState::noteSetAside(int entity) {
    // A new generation, set: any clearing based on an older reading fails.
    std::atomic<quint64> &flag = m_flags[std::size_t(entity)];
    quint64 current = flag.load();
    // 1 becomes 3, and a cleared 4 becomes 7. A failed exchange reloads current before the next
    // try.
    while (!flag.compare_exchange_weak(current, ((current >> 1) + 1) << 1 | 1)) {
    }
}

void SetAsideState::clearIfUnchanged(int entity, quint64 flag) {
    quint64 expected = flag;
    m_flags[std::size_t(entity)].compare_exchange_strong(expected, flag & ~quint64(1));
}
