function [D, keep] = mapcrosscheck(DL, DR, tolerance)
  % MAPCROSSCHECK  Left-right consistency check of two disparity maps.
  %
  %   [D, KEEP] = mapcrosscheck(DL, DR)
  %   [D, KEEP] = mapcrosscheck(DL, DR, TOLERANCE)
  %
  %   DL is the disparity map of the base (left) image: its pixel (r, c)
  %   matches pixel (r, c - DL(r, c)) of the second (right) image. DR is the
  %   map of the second image in the same sense: its pixel (r, c) matches
  %   base pixel (r, c + DR(r, c)); it is what a run with the images
  %   swapped and mirrored gives, mirrored back:
  %     DR = fliplr(stereo_match(fliplr(I2), fliplr(I1), range, ...))
  %   A match of DL is kept when DR at the pixel it points to (DL rounded)
  %   points back within TOLERANCE pixels (default 1):
  %   |DR(r, c - round(DL(r, c))) - DL(r, c)| <= TOLERANCE.
  %   Occluded pixels and most false matches fail it.
  %
  %   D is DL with NaN where the check fails, KEEP the logical map of the
  %   kept matches. NaN in either map is no match: it is never kept.
  %
  %   Example
  %     DL = [3 3 3 3 3 3];  DR = [3 NaN 3 3 3 3];
  %     [D, keep] = mapcrosscheck(DL, DR)   % D = [NaN NaN NaN 3 NaN 3]
  if (nargin < 2 || nargin > 3)
    error('stereo:mapcrosscheck:nargin', 'mapcrosscheck: needs two maps and a tolerance');
  end
  if (nargin < 3)
    tolerance = 1;
  end
  for map = {DL, DR}
    if (! isnumeric(map{1}) || ! isreal(map{1}) || issparse(map{1}) || ndims(map{1}) != 2)
      error('stereo:mapcrosscheck:map', 'mapcrosscheck: the maps must be real matrices');
    end
  end
  if (! isequal(size(DL), size(DR)))
    error('stereo:mapcrosscheck:size', 'mapcrosscheck: the two maps differ in size');
  end
  if (! isnumeric(tolerance) || ! isreal(tolerance) || ! isscalar(tolerance) ...
      || isnan(tolerance) || tolerance < 0)
    error('stereo:mapcrosscheck:tolerance', ...
          'mapcrosscheck: the tolerance must be a number of pixels, 0 or more');
  end
  DL = double(DL);
  [M, N] = size(DL);
  c = repmat(1:N, M, 1);
  c2 = c - round(DL);
  keep = isfinite(DL) & c2 >= 1 & c2 <= N;
  at = find(keep);
  back = double(DR(at + (c2(at) - c(at)) * M));
  keep(at) = abs(back - DL(at)) <= tolerance;
  D = DL;
  D(! keep) = NaN;
end
