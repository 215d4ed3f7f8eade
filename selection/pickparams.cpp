/*
 * Settles the parameters a method runs with: a copy of those read, with defaults put in for
 * methods 0 and 3 when present is false. Warnings are printed whatever the verbose flag says.
 */
#include "selection/pickparams.h"

#include "host/host.h"

PickParams MethodParams(const PickParams& read, int columns, bool verbose) {
  PickParams params = read;
  switch (read.method) {
    case 0: {
      if (!read.present) {
        // The default radius grows with the image width: 640 columns give 640 * 40 / 256 = 100.
        // The product is taken in long long so that it cannot overflow int.
        const int radius = static_cast<int>(static_cast<long long>(columns) * 40 / 256);
        mexPrintf(
            "Warning: not enough parameteres specified.Proceed with [%g, %i, %i, %g, %g, %i, "
            "%g]\n",
            0.0, 10, 1, 0.0, 0.0, radius, 0.0);
        params.iterationLimit = 10;
        params.rejectionDifference = 0.0;
        params.zoneRadius = static_cast<std::int16_t>(radius);
      }
      const double equality = 0.0;  // the equality difference is fixed at 0
      // Only a negative difference warns, and it is still used as given; NaN compares false and
      // passes silently.
      if (params.rejectionDifference < equality)
        mexPrintf("Warning: rejection difference is lower thanthe equality difference.\n");
      if (verbose)
        mexPrintf("Parameters: [%g, %i, %i, %g, %g, %i, %g]\n", equality, params.iterationLimit, 1,
                  params.rejectionDifference, 0.0, int(params.zoneRadius), 0.0);
      break;
    }
    case 2:
      if (verbose) mexPrintf("Parameters: none\n");
      break;
    case 3:
      if (!read.present) {
        mexPrintf("Warning: not enough parameteres specified.Proceed with [%i, %i, %g]\n", 3, 5,
                  0.9);
        params.zoneRadius = 3;
        params.repeatLimit = 5;
        params.competitorFactor = 0.9;
      }
      break;
    // Other methods, unknown ones included, get their parameters back unchanged.
    default:
      break;
  }
  return params;
}
