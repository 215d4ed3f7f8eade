// cubepick's parameter vector as read, and the parameters each method runs
// with: the selection and its list-walking reference both take them from
// here, so that they print the same warnings and use the same defaults.
#pragma once

#include <cstdint>

#include "selection/semiglobal.h"

// The parameter vector as read: the method and, where the method reads
// them, its parameters (present = false: too few elements; MethodParams
// then gives the method's defaults).
struct PickParams {
  int method;
  bool present;
  int iterationLimit;          // method 0
  double rejectionDifference;  // method 0
  std::int16_t zoneRadius;     // methods 0 and 3
  int repeatLimit;             // method 3
  double competitorFactor;     // method 3
  SemiGlobalParamsT semiGlobal;  // method 4 (always present)
};

// The parameters method `read.method` runs with on a volume of `columns`
// columns: those read or, when too few were given, methods 0's and 3's
// defaults after the warning that names them. Prints method 0's warning
// about its rejection difference and, when verbose, the "Parameters" line
// of methods 0 and 2; nothing for other methods.
PickParams MethodParams(const PickParams& read, int columns, bool verbose);
