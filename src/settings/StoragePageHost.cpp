/*
 * Builds the Storage page's header, then lets the builder found in the controller's services make
 * the sections; a builder that returns null adds no block, just like a missing one.
 */
#include "settings/StoragePageHost.h"

#include "settings/InAppSettingsController.h"
#include "settings/StoragePageModel.h"

StoragePageHost::StoragePageHost(InAppSettingsController &controller, QWidget *parent)
    : SettingsPage(controller, QStringLiteral("Storage"),
                   QStringLiteral("Manage how long items are kept and how much space Kestrova uses."),
                   parent) {
    if (const auto &build = controller.services().storagePage) {
        m_sections = build(controller, contentColumn());
        if (m_sections)
            addBlock(m_sections);
    }
}
