#pragma once

#include "model/Item.h"

class ModelContext;

// The link-preview queue. Until previews are fetched, it accepts every item and drops it.
class SocialPreviewService {
public:
    static SocialPreviewService &shared();

    void enqueue(const ItemPtr &item, ModelContext &context);
};
