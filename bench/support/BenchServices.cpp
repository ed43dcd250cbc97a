/*
 * Builds one set of services on the first call and hands the same one to each later caller, so
 * what one benchmark changes in it the next one finds.
 */
#include "support/BenchServices.h"

#include "model/KestrovaSchema.h"
#include "platform/settings/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/system/MonotonicClock.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

TestServices &benchServices() {
    // Never destroyed: the widgets measured may hold them until the program ends.
    static TestServices *services = [] {
        // On the heap for the same reason: the destructor of QTemporaryDir would remove the folder
        // that the settings file is kept in.
        auto *folder = new QTemporaryDir;
        auto *settings = new UserDefaults(folder->filePath(QStringLiteral("settings.json")));
        ModelContainer::Configuration configuration;
        configuration.location = ModelContainer::Configuration::Location::Memory;
        StoreError error;
        std::unique_ptr<ModelContainer> container =
            ModelContainer::open(KestrovaMigrationPlan::plan(), configuration, &error);
        if (!container) {
            std::fprintf(stderr, "cannot open a store in memory: %s\n", qPrintable(error.description()));
            std::exit(1);
        }
        // Releasing the container lets it outlive this function, as the context taken from it
        // must.
        return new TestServices(*settings, container.release()->mainContext(), MonotonicClock::system());
    }();
    return *services;
}
