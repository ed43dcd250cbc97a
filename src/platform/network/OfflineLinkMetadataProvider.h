#pragma once

#include "platform/network/LinkMetadataProvider.h"

#include <QObject>

// Fetches nothing: every request completes without an image. For processes that must not reach
// the network, such as the test host.
class OfflineLinkMetadataProvider : public QObject, public LinkMetadataProvider {
    Q_OBJECT

public:
    using QObject::QObject;

    Cancel fetchPreviewImage(const QUrl &page, StillWanted stillWanted, Completion completion) override;
};
