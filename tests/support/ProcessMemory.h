#pragma once

#include <QtGlobal>

// The memory this process holds, as the system counts it: for tests and benchmarks that check
// what a storm of work costs.
namespace ProcessMemory {

// The resident memory of this process in bytes.
qint64 residentBytes();
// The most resident memory this process has held since it started or since the last reset (false
// when the system does not let it be reset).
bool resetPeakResidentBytes();
qint64 peakResidentBytes();

} // namespace ProcessMemory
