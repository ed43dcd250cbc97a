#pragma once

#include <QtGlobal>

#include <atomic>
#include <vector>

// Whether an entity may have rows set aside, shared by the contexts of one store (each thread's
// connection), so that a fetch only asks the store when it may. Each flag carries a generation:
// a reader that found nothing set aside clears the flag only if nobody set rows aside meanwhile.
class SetAsideState {
public:
    // Every flag starts set: what earlier runs left aside is found by the first fetch.
    explicit SetAsideState(int entityCount);

    // The flag with its generation, to hand back to clearIfUnchanged().
    quint64 read(int entity) const;
    static bool maySetAside(quint64 flag) { return flag & 1; }
    // Before rows are set aside.
    void noteSetAside(int entity);
    // After the store was found with nothing set aside, given the flag read before asking it.
    void clearIfUnchanged(int entity, quint64 flag);

private:
    std::vector<std::atomic<quint64>> m_flags;
};
