/*
 * Accepts an address for fetching only if it is valid, absolute, has a host and uses http or
 * https.
 */
#include "platform/network/LinkMetadataProvider.h"

LinkMetadataProvider::~LinkMetadataProvider() = default;

bool LinkMetadataProvider::isWebAddress(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
