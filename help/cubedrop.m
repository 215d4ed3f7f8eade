% CUBEDROP  Release a disparity volume.
%
%   H = cubedrop(H)
%
%   Frees every hypothesis of the volume, its spare nodes and its grid,
%   and sets all six elements of the handle to 0 in place. The handle is
%   used up: a second cubedrop (or any other cube* call) on it is refused.
%
%   Input
%     H   a volume handle from cubemake.
%
%   Output
%     H   the same array, now zeros(2, 3).
%
%   Errors
%     "Too many output parameters (at most 1)"
%                                              more outputs asked for
%     "Wrong number of input parameters!"      not exactly one input
%     "The argument is not a disparity volume" H is not a live handle
%
%   Example
%     h = cubemake([100 100]);
%     cubedrop(h);
%     isequal(h, zeros(2, 3))     % true
%
%   See also CUBEMAKE, CUBETOMAP.
