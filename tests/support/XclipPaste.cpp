/*
 * Runs xclip as a separate process and returns its output only after a normal exit with code 0.
 */
#include "support/XclipPaste.h"

#include <QProcess>
#include <QStringList>

std::optional<QByteArray> pasteWithXclip(const QByteArray &target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), QString::fromLatin1(target)});
    if (!xclip.waitForFinished(60000)) {
        // Also reached when xclip could not start; the second wait lets a killed process end
        // before its QProcess is destroyed.
        xclip.kill();
        xclip.waitForFinished(5000);
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}
