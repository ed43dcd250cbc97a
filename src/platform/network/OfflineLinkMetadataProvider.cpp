#include "platform/network/OfflineLinkMetadataProvider.h"

#include <QTimer>

void OfflineLinkMetadataProvider::fetchPreviewImage(const QUrl &, StillWanted, Completion completion) {
    QTimer::singleShot(0, this, [completion] { completion(std::nullopt); });
}
