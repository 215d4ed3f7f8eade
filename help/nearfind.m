% NEARFIND  Closest reference point of every query point in 3D.
%
%   [REFINDS, DISTS] = nearfind(REFSET, RECONSET)
%
%   For every row of RECONSET, compares all rows of REFSET and returns the
%   1-based index of the closest one and the Euclidean distance to it. The
%   search starts from a distance of 5e7: a reference point that far away
%   or farther is never returned. Of several reference points at the same
%   distance the one with the smallest index is returned.
%
%   Inputs
%     REFSET    NREF x 3 real double matrix, one point (x, y, z) per row
%               (NREF may be 0).
%     RECONSET  NREC x 3 real double matrix of query points (NREC may be 0).
%     Inputs after the second are ignored.
%
%   Outputs (both must be asked for)
%     REFINDS   NREC x 1 indices into REFSET; 0 where no reference point is
%               closer than 5e7.
%     DISTS     NREC x 1 distances; 5e7 where REFINDS is 0.
%
%   Every call prints
%     num ref NREF num rec NREC
%     after get ptrs
%     after mallocs
%     after get ptrs
%     start dist calc NREF NREC
%
%   Errors
%     "[refinds, dists] = nearfind(refset, reconset)" after one of the lines
%        nearfind: 2 parameters required          fewer than 2 inputs
%        nearfind: 2 output parameters required   fewer than 2 outputs
%        nearfind: pointsets must be Nx3          an input without 3 columns
%     "Pointsets must be real double matrices"    an input of another class,
%                                                 complex, sparse or N-D
%
%   Example
%     ref = [0 0 0; 10 0 0];
%     [i, d] = nearfind(ref, [1 0 0; 9 1 0]);   % i = [1; 2], d = [1; sqrt(2)]
%
%   See also MIN.
