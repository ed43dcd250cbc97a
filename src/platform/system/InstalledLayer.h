#pragma once

#include <QtGlobal>

#include <memory>

// The one instance of a platform layer that the application installs at launch. Asked for before
// one is installed (unit tests), it hands out a stand-in that does nothing. An installed layer
// lives as long as the process, since the services made at launch keep references to it; a
// reference handed out earlier keeps naming the earlier one, so installing late is reported.
template <typename Layer, typename StandIn> class InstalledLayer {
public:
    static Layer &current() {
        if (!s_current) {
            s_current = new StandIn(); // lives as long as the process, like an installed one
            s_standInHandedOut = true;
        }
        return *s_current;
    }

    // `what` names the layer in the warning, e.g. "A workspace".
    static void install(std::unique_ptr<Layer> layer, const char *what) {
        if (!layer)
            return;
        if (s_standInHandedOut)
            qWarning("%s was installed after the stand-in had been handed out", what);
        s_standInHandedOut = false;
        s_current = layer.release();
    }

private:
    static inline Layer *s_current = nullptr;
    static inline bool s_standInHandedOut = false;
};
