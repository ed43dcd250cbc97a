#pragma once

#include <QByteArray>

class QProcess;

// Reads a helper process's standard output line by line while the event loop runs, until a line
// starts with the prefix: that line, or empty when the process ends or the time runs out. buffer
// keeps what was read past it, for the next call.
QByteArray waitForOutputLine(QProcess &process, QByteArray &buffer, const QByteArray &prefix, int timeoutMs);
