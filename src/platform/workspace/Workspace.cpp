/*
 * Base part of the workspace; subclasses supply frontmostApplication and emit the signals.
 */
#include "platform/workspace/Workspace.h"

#include <QtGlobal>

Workspace::Workspace(QObject *parent)
    : QObject(parent) {}

Workspace::~Workspace() = default;
