#include "platform/workspace/Workspace.h"

#include "platform/system/LaunchInstance.h"

#include <QtGlobal>

Workspace::Workspace(QObject *parent)
    : QObject(parent) {}

Workspace::~Workspace() = default;

bool Workspace::activate(const RunningApplication &) {
    return false;
}

Workspace &Workspace::shared() {
    return LaunchInstance<Workspace>::get("Workspace");
}

void Workspace::install(std::unique_ptr<Workspace> workspace) {
    if (workspace)
        LaunchInstance<Workspace>::install(workspace.release()); // never destroyed: see install()
}
