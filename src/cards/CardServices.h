#pragma once

class CardActions;
class CardPreviewImage;
class CardRelativeTime;
class SourceAppIconProvider;

// What every card of the dashboard works with: made once by the application and shared by all
// cards. Each must be given.
struct CardServices {
    CardActions *actions = nullptr;
    CardPreviewImage *images = nullptr;
    CardRelativeTime *time = nullptr;
    SourceAppIconProvider *icons = nullptr;
};
