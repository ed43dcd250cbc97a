#pragma once

#include <QtGlobal>

// The one instance of a service, made by the application at launch and installed here so that the
// accessor the service keeps (shared(), current(), ...) reaches it. Nothing is made on demand: a
// service asked for before the launch made it is a fault of the launch order, and stops the process
// at once rather than quietly making a second, differently configured one.
template <typename Service> class LaunchInstance {
public:
    // The installed instance; what names it in the fatal message is the service's name.
    static Service &get(const char *name) {
        if (!s_instance)
            qFatal("%s was asked for before the application made it", name);
        return *s_instance;
    }
    static Service *installed() { return s_instance; }
    // Not owned: the launch keeps what it made. Answers the instance installed before, for whoever
    // made a set of services for a while (a test) to put back; installing null takes it away.
    static Service *install(Service *instance) {
        Service *previous = s_instance;
        s_instance = instance;
        return previous;
    }

private:
    static inline Service *s_instance = nullptr;
};
