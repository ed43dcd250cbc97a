#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class MonotonicClock;

// The icon of a source application by the name it is shown under, for the card's info bar, the
// sidebar's application rows and the details pane's SOURCE row. A found icon is kept for the life
// of the process; a name that finds nothing is not looked up again for a minute. Names are keys
// exactly as given (no trimming, no case folding). Main thread only.
class AppIconCache {
public:
    using Lookup = std::function<std::optional<QIcon>(const QString &applicationName)>;
    using ApplicationIcon = std::function<QIcon()>;

    static constexpr std::chrono::seconds missRetryDelay{60};

    // lookup finds installed applications; applicationIcon is this application's own icon, shown
    // for the first-run example cards' applications when they are not installed.
    AppIconCache(Lookup lookup, ApplicationIcon applicationIcon, MonotonicClock &clock);

    std::optional<QIcon> icon(const QString &applicationName);

    bool isCached(const QString &applicationName) const { return m_cache.contains(applicationName); }
    bool isMissing(const QString &applicationName) const;

private:
    Lookup m_lookup;
    ApplicationIcon m_applicationIcon;
    MonotonicClock &m_clock;
    QHash<QString, QIcon> m_cache;
    QHash<QString, std::chrono::nanoseconds> m_missingUntil;
};
