/*
 * Answers from memory first, then from the lookup, then from the application's own icon for the
 * first-run example names. Both kinds of result are remembered by name: an icon for good, a miss
 * as the time from which the name may be looked up again.
 */
#include "sidebar/AppIconCache.h"

#include "model/FirstRunExampleCards.h"
#include "platform/desktop/DesktopAppIconLookup.h"
#include "platform/desktop/DesktopEntryIndex.h"
#include "platform/system/MonotonicClock.h"
#include "ui/SourceAppIcon.h"

AppIconCache::AppIconCache(Lookup lookup, ApplicationIcon applicationIcon, MonotonicClock &clock)
    : m_lookup(std::move(lookup))
    , m_applicationIcon(std::move(applicationIcon))
    , m_clock(clock) {}

bool AppIconCache::isMissing(const QString &applicationName) const {
    const auto it = m_missingUntil.constFind(applicationName);
    return it != m_missingUntil.cend() && m_clock.now() < *it;
}

std::optional<QIcon> AppIconCache::icon(const QString &applicationName) {
    // A hit costs one lookup in memory: no clock, no index.
    if (const auto it = m_cache.constFind(applicationName); it != m_cache.cend())
        return *it;
    const auto now = m_clock.now();
    if (const auto it = m_missingUntil.constFind(applicationName); it != m_missingUntil.cend() && now < *it)
        return std::nullopt;
    if (std::optional<QIcon> found = m_lookup(applicationName)) {
        m_cache.insert(applicationName, *found);
        m_missingUntil.remove(applicationName);
        return found;
    }
    // Installed applications go first, so an installed example application shows its own icon.
    if (firstRunExampleSourceApps().contains(applicationName)) {
        const QIcon own = m_applicationIcon();
        // A null icon is not kept, since a kept one would be returned for good; it counts as a
        // miss instead.
        if (!own.isNull()) {
            m_cache.insert(applicationName, own);
            return own;
        }
    }
    // Counted from before the lookup: a miss begun at 100 s holds until 160 s, and a call at
    // exactly 160 s looks again.
    m_missingUntil.insert(applicationName, now + missRetryDelay);
    return std::nullopt;
}
