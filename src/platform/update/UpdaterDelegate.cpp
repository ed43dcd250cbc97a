/*
 * Default observer whose notifications do nothing, so a subclass overrides only those it needs.
 */
#include "platform/update/UpdaterDelegate.h"

UpdaterDelegate::~UpdaterDelegate() = default;

void UpdaterDelegate::updaterDidFindValidUpdate(Updater &, const AppcastItem &) {}

void UpdaterDelegate::updaterDidNotFindUpdate(Updater &) {}

void UpdaterDelegate::updaterDidFinishUpdateCycle(Updater &, UpdateCheck, const UpdateError *) {}
