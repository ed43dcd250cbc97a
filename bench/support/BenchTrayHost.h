#pragma once

#include <QProcess>

// A system tray for the benchmarks that start the application: the session tests' tray (trayer,
// from scripts/packages.txt), else stalonetray. Without one Kestrova opens its dashboard at start,
// which is another measure.
class BenchTrayHost {
public:
    BenchTrayHost();
    ~BenchTrayHost();

private:
    QProcess m_process;
};
