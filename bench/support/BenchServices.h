#pragma once

#include "support/TestServices.h"

// The application's services over fakes (TestServices, with settings of their own and an empty
// store kept in memory), made on first use and kept until the program ends, for the benchmarks of
// what is handed them.
TestServices &benchServices();
