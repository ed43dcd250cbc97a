#include "platform/workspace/Workspace.h"

#include "platform/workspace/X11Workspace.h"

Workspace::Workspace(QObject *parent)
    : QObject(parent) {}

Workspace::~Workspace() = default;

Workspace &Workspace::shared() {
    static X11Workspace *workspace = new X11Workspace(); // lives as long as the process
    return *workspace;
}
