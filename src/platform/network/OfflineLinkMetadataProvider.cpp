/*
 * Answers each request with no image from the event loop, never inside the call, and a shared flag
 * lets the returned canceller suppress that answer.
 */
#include "platform/network/OfflineLinkMetadataProvider.h"

#include <QTimer>

#include <memory>

LinkMetadataProvider::Cancel OfflineLinkMetadataProvider::fetchPreviewImage(const QUrl &, StillWanted,
                                                                            Completion completion) {
    auto cancelled = std::make_shared<bool>(false);
    QTimer::singleShot(0, this, [completion, cancelled] {
        if (!*cancelled)
            completion(std::nullopt);
    });
    return [cancelled] { *cancelled = true; };
}
