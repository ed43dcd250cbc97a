/*
 * Decides by call number which saves and fetches of a context fail, through an injector installed
 * on that context. Script and injector share one state, so failures chosen after install() still
 * count and the injector stays valid when the script is gone.
 */
#include "support/FailureScript.h"

FailureScript &FailureScript::failSave(int call) {
    m_state->failingSaves.insert(call);
    return *this;
}

FailureScript &FailureScript::failFetch(int call) {
    m_state->failingFetches.insert(call);
    return *this;
}

FailureScript &FailureScript::failEverySave() {
    m_state->everySave = true;
    return *this;
}

FailureScript &FailureScript::failEveryFetch() {
    m_state->everyFetch = true;
    return *this;
}

StoreError FailureScript::injectedError() {
    return StoreError::make(StoreError::Kind::Injected, QStringLiteral("injected failure"));
}

// The counts restart here, but the chosen failures stay.
void FailureScript::install(ModelContext &context) {
    m_state->saves = 0;
    m_state->fetches = 0;
    context.setFailureInjector([state = m_state](StoreOperation operation) -> std::optional<StoreError> {
        if (operation == StoreOperation::Save) {
            // Failed calls are counted too. After failSave(2) the first save gets 1 and passes,
            // the second gets 2 and fails, the third passes.
            const int call = ++state->saves;
            if (state->everySave || state->failingSaves.contains(call))
                return injectedError();
        } else {
            const int call = ++state->fetches;
            if (state->everyFetch || state->failingFetches.contains(call))
                return injectedError();
        }
        return std::nullopt;
    });
}
