#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

// Finds the picture a web page names for sharing and fetches its bytes. Main thread only.
class LinkMetadataProvider {
public:
    // The page's head and the image are both untrusted input from the network: each fetch has a
    // byte cap, is given up when nothing arrives for its time-out, and ends at the ceiling whatever
    // arrives. A large picture on a slow connection keeps coming, so only a stall counts against it.
    struct Limits {
        int pageTimeoutMs = 5000;
        int imageTimeoutMs = 10000;
        int transferCeilingMs = 120000;
        qint64 pageByteLimit = 512 * 1024;
        qint64 imageByteLimit = 10 * 1024 * 1024;
        int maximumRedirects = 5;
    };

    // Called once, on the main thread and never from within fetchPreviewImage(): the image's bytes
    // as fetched, or nothing when the page names no image or any step failed.
    using Completion = std::function<void(std::optional<QByteArray> imageBytes)>;

    virtual ~LinkMetadataProvider();

    // Asked once the page has been read, before the image is fetched: false ends the fetch there.
    using StillWanted = std::function<bool()>;

    // Ends a fetch at once, closing its connection: its completion is never called afterwards.
    // Harmless once the fetch has completed.
    using Cancel = std::function<void()>;

    // Only http and https addresses are fetched: the page, every redirect and the image.
    virtual Cancel fetchPreviewImage(const QUrl &page, StillWanted stillWanted, Completion completion) = 0;

    static bool isWebAddress(const QUrl &url);
};
