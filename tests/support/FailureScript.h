#pragma once

#include "platform/store/ModelContext.h"

#include <QSet>

#include <memory>

// Counts a context's saves and fetches and makes chosen ones fail, so a test can let the first
// save of an operation succeed and its second fail. Calls are numbered from 1 per operation kind,
// counting from install().
class FailureScript {
public:
    FailureScript &failSave(int call);
    FailureScript &failFetch(int call);
    FailureScript &failEverySave();
    FailureScript &failEveryFetch();
    void install(ModelContext &context);

    int saves() const { return m_state->saves; }
    int fetches() const { return m_state->fetches; }

    static StoreError injectedError();

private:
    struct State {
        int saves = 0;
        int fetches = 0;
        QSet<int> failingSaves;
        QSet<int> failingFetches;
        bool everySave = false;
        bool everyFetch = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
