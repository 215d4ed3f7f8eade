% CUBEMERGE  Unite two disparity volumes of the same size into the first.
%
%   H1 = cubemerge(H1, H2)
%   H1 = cubemerge(H1, H2, VERBOSE)
%
%   Moves every hypothesis and every spare node of H2 into H1: in each
%   pixel H2's hypotheses join H1's. When both volumes hold hypotheses,
%   every pixel's list is sorted by disparity and hypotheses of equal
%   disparity at one pixel are merged into one whose value is the mean of
%   their values; it keeps the flags of the first of them in sorted order
%   (for one hypothesis from each volume, H2's). The merged-away nodes go
%   to the spare list. H1 is changed in place and H2 is set to zeros(2, 3):
%   its volume no longer exists.
%
%   Inputs
%     H1, H2   volume handles from cubemake, of the same size.
%     VERBOSE  optional; when greater than 0, also prints
%              "merging equal hypotheses..." (when both volumes had
%              hypotheses), "Disparity range: (dmin, dmax)", "hello 00?"
%              and the statistics line of the result.
%
%   Output
%     H1       the same handle, holding the union.
%
%   Printed always, in this order
%     # of peaks: min, max, mean, fixed, total = ...
%              (hypotheses per non-empty pixel after joining and before
%              merging; "fixed" counts pixels holding a FIXED hypothesis;
%              the mean of volumes without hypotheses prints as nan)
%     hello 0?
%     getpr?
%     free?
%     hello ?1
%     hello ?2
%
%   Errors (both volumes are left as they were)
%     "Too many output parameters (at most 1)"
%                                              more outputs asked for
%     "Wrong number of input parameters!"        not 2 or 3 inputs
%     "First argument is not a disparity volume"
%     "Second argument is not a disparity volume"
%     "Disparity volumes have different size. (Neither of them have been destroyed.)"
%     "Cannot merge a disparity volume with itself"  H1 and H2 (or a copy
%                                                    of it) name one volume
%     "The verbose flag must be a real numeric scalar"
%
%   Example
%     a = cubefill(cubemake([2 2]), [0; 0; 4; 0.2; 0]);
%     b = cubefill(cubemake([2 2]), [0 1; 0 1; 4 5; 0.6 0.9; 0 0]);
%     a = cubemerge(a, b);   % pixel (0, 0): one hypothesis 4 with value 0.4
%     cubedrop(a);
%
%   See also CUBEMAKE, CUBEFILL, CUBEDROP.
