#pragma once

#include "platform/desktop/DesktopSettingsOpener.h"

#include <QList>

// A desktop with the pages a test gives it; records what was opened.
class FakeDesktopSettingsOpener : public DesktopSettingsOpener {
public:
    explicit FakeDesktopSettingsOpener(QList<Page> pages = {})
        : pages(std::move(pages)) {}

    bool canOpen(Page page) const override { return pages.contains(page); }
    bool open(Page page) override {
        if (!pages.contains(page))
            return false;
        opened.append(page);
        return true;
    }

    QList<Page> pages;
    QList<Page> opened;
};
