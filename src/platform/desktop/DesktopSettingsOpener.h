#pragma once

// Opens a page of the desktop's own settings that Kestrova points the user to. Callers ask first
// whether this desktop has the page, and offer no button when it has none.
class DesktopSettingsOpener {
public:
    enum class Page {
        // Whether and how applications' notifications show.
        notifications,
        // Where an application may be allowed to type into other windows. X11 has no such
        // setting: pasting needs the X server's XTEST extension, nothing the user grants.
        accessibility,
    };

    virtual ~DesktopSettingsOpener();

    virtual bool canOpen(Page page) const = 0;
    // False when this desktop has no such page or its program could not be started.
    virtual bool open(Page page) = 0;
};
