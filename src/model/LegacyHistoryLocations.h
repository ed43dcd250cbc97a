#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where an earlier installation may have left its history: "default.store" directly in the data
// folder, then the same file in the Flatpak data folder of the application's identifier.
class LegacyHistoryLocations {
public:
    LegacyHistoryLocations() = delete;

    // The candidate files in the order a search looks at them.
    static QStringList candidates(const QString &applicationSupport, const QString &home,
                                  const QString &identifier);
    // "~/.var/app/<identifier>/data/default.store", unless the data folder in use is that very
    // folder (running inside the Flatpak).
    static std::optional<QString> flatpakDataCandidate(const QString &applicationSupport, const QString &home,
                                                       const QString &identifier);
};
