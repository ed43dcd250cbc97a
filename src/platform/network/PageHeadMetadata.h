#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

// Reads the sharing picture a page names in its <head>: og:image, else twitter:image, else the
// page's icon. Relative addresses are resolved against the page's address.
class PageHeadMetadata {
public:
    // The index just past the end of the head ("</head>", any case), or nothing while it has not
    // been seen.
    static std::optional<qsizetype> headEnd(const QByteArray &html);
    // The picture's address, or nothing when the head names none (addresses of any scheme are
    // returned; the caller decides which it fetches).
    static std::optional<QUrl> previewImageUrl(const QByteArray &head, const QUrl &pageUrl);
};
