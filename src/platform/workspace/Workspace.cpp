#include "platform/workspace/Workspace.h"

#include "platform/system/InstalledLayer.h"

#include <QtGlobal>

namespace {

// Stands in until the application installs the desktop's workspace.
class NullWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
};

using Installed = InstalledLayer<Workspace, NullWorkspace>;

} // namespace

Workspace::Workspace(QObject *parent)
    : QObject(parent) {}

Workspace::~Workspace() = default;

bool Workspace::activate(const RunningApplication &) {
    return false;
}

Workspace &Workspace::shared() {
    return Installed::current();
}

void Workspace::install(std::unique_ptr<Workspace> workspace) {
    Installed::install(std::move(workspace), "A workspace");
}
