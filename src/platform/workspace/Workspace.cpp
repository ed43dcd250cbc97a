#include "platform/workspace/Workspace.h"

#include <QtGlobal>

namespace {

// Stands in until the application installs the desktop's workspace.
class NullWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
};

Workspace *g_shared = nullptr;
bool g_standInHandedOut = false;

} // namespace

Workspace::Workspace(QObject *parent)
    : QObject(parent) {}

Workspace::~Workspace() = default;

bool Workspace::activate(const RunningApplication &) {
    return false;
}

Workspace &Workspace::shared() {
    if (!g_shared) {
        g_shared = new NullWorkspace(); // lives as long as the process, like an installed one
        g_standInHandedOut = true;
    }
    return *g_shared;
}

void Workspace::install(std::unique_ptr<Workspace> workspace) {
    if (!workspace)
        return;
    if (g_standInHandedOut)
        qWarning("A workspace was installed after the stand-in had been handed out");
    g_standInHandedOut = false;
    g_shared = workspace.release(); // never destroyed: see install()
}
