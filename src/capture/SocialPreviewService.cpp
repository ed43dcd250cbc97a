#include "capture/SocialPreviewService.h"

SocialPreviewService &SocialPreviewService::shared() {
    static SocialPreviewService service;
    return service;
}

void SocialPreviewService::enqueue(const ItemPtr &item, ModelContext &context) {
    Q_UNUSED(item);
    Q_UNUSED(context);
}
