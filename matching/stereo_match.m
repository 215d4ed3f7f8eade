function [D, C] = stereo_match(I1, I2, range, varargin)
  % STEREO_MATCH  Dense disparity map of a rectified pair in one call.
  %
  %   [D, C] = stereo_match(I1, I2, [DMIN DMAX])
  %   [D, C] = stereo_match(I1, I2, [DMIN DMAX], 'name', value, ...)
  %   [D, C] = stereo_match(I1, I2, [DMIN DMAX], OPTIONS)
  %
  %   Matches the base image I1 against the second image I2 of a rectified
  %   pair: base pixel (r, c) with disparity d shows what I2(r, c - d)
  %   shows. I1 and I2 are grey (M x N) or colour (M x N x 3) images of the
  %   same size and of any real numeric class; colour is turned to grey
  %   (0.2989 R + 0.5870 G + 0.1140 B, rounded for integer classes, as
  %   rgb2gray does).
  %   NaN pixels are missing (as pairwarp leaves them outside the raw
  %   image): no pixel is matched where one of its two windows touches one
  %   (such hypotheses leave the volume before the selection).
  %   DMIN and DMAX are integers, both included, and may be negative.
  %
  %   D is the disparity map (double, sub-pixel), NaN where no pixel was
  %   matched; C is the correlation score of each match, NaN where D is.
  %
  %   The run: cubesweep (the best correlation peaks of every pixel, with
  %   their correlations; cubescore after them where pixels are missing)
  %   for each window size, cubemerge when there are several,
  %   cubepick, cubetomap; then the left-right check (mapcrosscheck, the
  %   same run with the images swapped), the neighbourhood support
  %   (mapsupport) and the sub-pixel refinement (mapsubpixel). No volume
  %   outlives the call, also when it fails.
  %
  %   The pyramid ('levels' L > 1): level 1 is the pair as given, each
  %   next one the level below at half size (the mean of each 2 x 2 block,
  %   an odd last row or column left out; missing where any of the four
  %   is), with the range halved outward ([floor(DMIN/2) ceil(DMAX/2)]).
  %   The coarsest level is matched over its whole range, both ways, with
  %   the cross-check and the support as above. Each finer level then
  %   searches only per-pixel bands (cubesweep's RANGE as an M x N x 2
  %   array): for pixel (r, c) the least and greatest disparity of the
  %   level above's map in the 3 x 3 pixels around (ceil(r/2), ceil(c/2)),
  %   doubled and widened by 2; where none of those has a match, the
  %   17 x 17 around them give the band; where none of those either, the
  %   whole range. The right-to-left run takes its bands from the level
  %   above's right-to-left map. A match at the end of its band (not an end
  %   of the range) is dropped: its correlation may still rise beyond it.
  %   The sub-pixel refinement runs on the finest level only.
  %
  %   Options (name-value pairs, or one scalar struct with these fields; a
  %   lone 'verbose' means 'verbose', true), defaults:
  %     'mask'        5          window side(s), odd, >= 3; several sides
  %                              give one volume each, merged
  %     'count'       3          candidates per pixel and window
  %     'select'      [3 20 5 0.9]  cubepick's parameter vector: method 0,
  %                              2, 3 or 4 first (see help cubepick)
  %     'crosscheck'  true       keep only matches the swapped run confirms
  %     'tolerance'   1          largest disagreement of that check, pixels
  %     'support'     [2 4]      [RADIUS COUNT] of mapsupport: keep a match
  %                              with COUNT neighbours within 1 pixel of
  %                              it in its (2 RADIUS + 1)^2 neighbourhood;
  %                              [] for none
  %     'subpixel'    true       refine with a parabola through d-1, d, d+1
  %                              (mapsubpixel, the widest window)
  %     'verbose'     false      print each stage and its time (and a
  %                              line for each coarse level)
  %     'levels'      []         pyramid levels, a positive integer: 1
  %                              matches the pair as given (no pyramid);
  %                              [] chooses: halve while the image that
  %                              halving gives keeps 250000 pixels or more
  %                              and the range 16 disparities or more
  %                              (wide ranges: 1 below about 1000 x 1000
  %                              pixels, 2 below 2000 x 2000). Never more levels
  %                              than keep the coarsest image's sides at 4
  %                              widest windows or more.
  %     'semiglobal'  []         [P1 P2 D U] (any prefix): the candidates and
  %                              their selection come from cubesgm instead,
  %                              semi-global sums over every disparity of
  %                              the range (or band) with these penalties,
  %                              directions and uniqueness (see help
  %                              cubesgm); each window side adds its winner
  %                              and the one of largest correlation is kept
  %                              (cubepick method 2); 'count' and 'select'
  %                              are not used. With one window side the
  %                              cross-check reads the right map from the
  %                              same sums (cubesgm's second output), as
  %                              OpenCV's SGBM does, instead of a second
  %                              run. [] for the sweep's peaks.
  %                              Denser maps, in 0.6 to 1.6 times the
  %                              defaults' time on the evaluation pairs
  %                              (bench/README.md, "Semi-global sums").
  %
  %   Errors (identifier stereo:stereo_match:WHAT, checked before any
  %   work): nargin (fewer than 3 inputs), image (not a real M x N or
  %   M x N x 3 array), size (the images differ in size), range, option
  %   (unknown name, a pair without its value, a struct array, a switch
  %   not true or false), mask, count, select (also a method cubepick does
  %   not know, or an element it reads as an integer beyond the integer
  %   range), tolerance, support, levels, semiglobal. Ctrl-C during a module ends the call
  %   with that module's error stereo:<module>:interrupted, the volumes
  %   made released.
  %
  %   Worker threads: those of the modules (STEREO_THREADS).
  %
  %   Example
  %     [L, R] = deal(rand(60, 80) * 255);
  %     R(:, 1:end - 4) = L(:, 5:end);     % L(r, c) shows R(r, c - 4)
  %     [D, C] = stereo_match(L, R, [0 8]);
  %     median(D(~isnan(D)))               % 4
  %     D = stereo_match(L, R, [0 8], 'mask', [5 9], 'crosscheck', false);
  %     D = stereo_match(L, R, [0 8], 'levels', 2);   % at 30 x 40 first
  %     median(D(~isnan(D)))               % 4
  if (nargin < 3)
    error('stereo:stereo_match:nargin', ...
          'stereo_match: needs the two images and the disparity range');
  end
  [I1, I2] = check_images(I1, I2);
  [opts, range] = match_options(range, varargin);
  levels = pyramid_levels(size(I1.values), range, opts);

  t0 = tic();
  % The pyramid: each level the one below at half size, its range halved
  % outward; every level but the finest gives the bands of the next.
  P1 = {I1};
  P2 = {I2};
  ranges = {range};
  for k = 2:levels
    P1{k} = halve(P1{k - 1});
    P2{k} = halve(P2{k - 1});
    ranges{k} = [floor(ranges{k - 1}(1) / 2) ceil(ranges{k - 1}(2) / 2)];
  end
  % The coarsest level searches its whole range; each finer one its bands.
  searchL = ranges{levels};
  searchR = ranges{levels};
  for k = levels:-1:2
    t = tic();
    [searchL, searchR] = coarse_bands(P1{k}, P2{k}, ranges{k}, searchL, searchR, opts, ...
                                      size(P1{k - 1}.values), ranges{k - 1});
    if (opts.verbose)
      report(opts, 'Level %d of %d: %d x %d pixels, disparities %d..%d, bands for the next', ...
             k, levels, size(P1{k}.values, 1), size(P1{k}.values, 2), ranges{k}, t);
    end
  end
  I1.missing = touches(I1, max(opts.mask));
  I2.missing = touches(I2, max(opts.mask));
  % Each run drops the volumes it makes however it ends (also through an
  % error or an interrupt).
  [DL, CL, DR] = both_ways(I1, I2, searchL, searchR, range, opts, opts.crosscheck);
  if (opts.crosscheck)
    t = tic();
    if (opts.verbose)
      matched = nnz(~isnan(DL));
    end
    DL = mapcrosscheck(DL, DR(:, end:-1:1), opts.tolerance);
    if (opts.verbose)
      report(opts, 'Cross-check: %d of %d matches confirmed (tolerance %g)', ...
             nnz(~isnan(DL)), matched, opts.tolerance, t);
    end
  end
  if (~isempty(opts.support))
    t = tic();
    DL = mapsupport(DL, opts.support(1), opts.support(2));
    if (opts.verbose)
      report(opts, 'Support: %d matches kept', nnz(~isnan(DL)), t);
    end
  end
  % The filters leave NaN where they reject a match (and where there was
  % none): the scores of those pixels go in one assignment.
  D = DL;
  C = CL;
  C(isnan(DL)) = NaN;
  if (opts.subpixel)
    t = tic();
    % With the missing pixels as NaN a fit whose window reaches one is not
    % made (its correlation is NaN) and the integer disparity stays.
    D = mapsubpixel(DL, with_nan(I1), with_nan(I2), max(opts.mask));
    if (opts.verbose)
      report(opts, 'Sub-pixel: %d disparities refined', nnz(D ~= DL & ~isnan(D)), t);
    end
  end
  if (opts.verbose)
    report(opts, 'Total: %d of %d pixels matched', nnz(~isnan(D)), numel(D), t0);
  end
end

function levels = pyramid_levels(sz, range, opts)
  % The levels asked for, or the automatic count: halve while the image
  % that halving gives keeps at least kPixels pixels and the range at
  % least kWidth disparities. Never more than keep the coarsest image's
  % sides at 4 windows or more.
  kPixels = 250000;
  kWidth = 16;
  side = 4 * max(opts.mask);
  most = 1;
  while (floor(min(sz) / 2 ^ most) >= side)
    most = most + 1;
  end
  if (~isempty(opts.levels))
    levels = min(opts.levels, most);
    return;
  end
  levels = 1;
  while (levels < most && prod(floor(sz / 2 ^ levels)) >= kPixels ...
         && (range(2) - range(1)) / 2 ^ levels >= kWidth)
    levels = levels + 1;
  end
end

function I = halve(I)
  % The image at half size: the mean of each 2 x 2 block (an odd last row
  % or column left out), missing where any of the four is.
  M = 2 * floor(size(I.values, 1) / 2);
  N = 2 * floor(size(I.values, 2) / 2);
  v = I.values(1:M, 1:N);
  v = (v(1:2:M, 1:2:N) + v(2:2:M, 1:2:N) + v(1:2:M, 2:2:N) + v(2:2:M, 2:2:N)) / 4;
  nan = false(size(v));
  if (I.anymissing)
    n = I.nan(1:M, 1:N);
    nan = n(1:2:M, 1:2:N) | n(2:2:M, 1:2:N) | n(1:2:M, 2:2:N) | n(2:2:M, 2:2:N);
    v(nan) = 0;
  end
  I = struct('values', v, 'nan', nan, 'missing', [], 'anymissing', any(nan(:)));
end

function [bandL, bandR] = coarse_bands(I1, I2, range, searchL, searchR, opts, fine, fineRange)
  % One coarse level: both runs, each checked against the other and
  % filtered by the support as at the finest level, and from their maps
  % the bands of the next finer level (of size FINE, within FINERANGE):
  % bandL for the left run, bandR for the right one (mirrored, as that run
  % sees its base image).
  I1.missing = touches(I1, max(opts.mask));
  I2.missing = touches(I2, max(opts.mask));
  [DL, ~, DR] = both_ways(I1, I2, searchL, searchR, range, opts, true);
  if (opts.crosscheck)
    [DL, DR] = deal(mapcrosscheck(DL, DR(:, end:-1:1), opts.tolerance), ...
                    mapcrosscheck(DR, DL(:, end:-1:1), opts.tolerance));
  end
  if (~isempty(opts.support))
    DL = mapsupport(DL, opts.support(1), opts.support(2));
    DR = mapsupport(DR, opts.support(1), opts.support(2));
  end
  bandL = band_of(DL, fine, fineRange);
  bandR = band_of(DR(:, end:-1:1), fine, fineRange);
  bandR = bandR(:, end:-1:1, :);
end

function B = band_of(D, fine, range)
  % The per-pixel bands of a finer level from the map D of the level
  % above: for fine pixel (r, c) (rows and columns from 1) the least and
  % greatest disparity of D in the 3 x 3 coarse pixels around
  % (ceil(r / 2), ceil(c / 2)), doubled and widened by kMargin. Where none
  % of those has one, the 17 x 17 around them give it; where none of those
  % either, the whole range. Always within RANGE, as cubesweep's bands
  % (cat(3, lowest, highest)). Formed at the coarse size, then repeated.
  kMargin = 2;
  lo = D;
  hi = D;
  lo(isnan(D)) = Inf;
  hi(isnan(D)) = -Inf;
  near = -min_filter(-hi, 1);
  lo1 = min_filter(lo, 1);
  none = isinf(lo1);
  if (any(none(:)))
    far = -min_filter(-hi, 8);
    lo8 = min_filter(lo, 8);
    lo1(none) = lo8(none);
    near(none) = far(none);
  end
  lo1 = 2 * lo1 - kMargin;
  near = 2 * near + kMargin;
  lo1(isinf(lo1)) = range(1);
  near(isinf(near)) = range(2);
  lo1 = min(max(lo1, range(1)), range(2));
  near = max(min(near, range(2)), range(1));
  r = min(ceil((1:fine(1)) / 2), size(D, 1));
  c = min(ceil((1:fine(2)) / 2), size(D, 2));
  B = cat(3, lo1(r, c), near(r, c));
end

function out = min_filter(X, radius)
  % The least value of X in the (2 radius + 1)^2 square around each
  % element (the square cut at the borders), one dimension after the other.
  out = min_along_rows(min_along_rows(X, radius)', radius)';
end

function F = min_along_rows(X, radius)
  % The least of X(i - radius .. i + radius, j) for each element (cut at
  % the borders): windows of doubling length over X with radius rows of
  % Inf on top, then two of them overlapping to make the 2 radius + 1.
  w = 2 * radius + 1;
  F = [Inf(radius, size(X, 2)); X];
  M = size(F, 1);
  len = 1;
  while (2 * len <= w)
    if (len < M)
      F(1:M - len, :) = min(F(1:M - len, :), F(1 + len:M, :));
    end
    len = 2 * len;
  end
  % F(i) is the least of rows i .. i + len - 1; the window ends at w.
  rest = w - len;
  if (rest > 0 && rest < M)
    F(1:M - rest, :) = min(F(1:M - rest, :), F(1 + rest:M, :));
  end
  F = F(1:M - radius, :);
end

function [DL, CL, DR] = both_ways(I1, I2, searchL, searchR, range, opts, right)
  % The left run and, when RIGHT, the right one's map DR as the right run
  % sees it (mirrored, swapped pair). Semi-global sums with one window side
  % give DR from the left run's own sums (cubesgm's second map, mirrored
  % here), as OpenCV's SGBM checks its matches; otherwise the right run is
  % a run of its own on the mirrored, swapped pair, with its bands SEARCHR.
  shared = ~isempty(opts.semiglobal) && isscalar(opts.mask);
  if (shared && right)
    [DL, CL, DS] = one_way(I1, I2, searchL, range, opts, 'left');
    DR = DS(:, end:-1:1);
    return;
  end
  [DL, CL] = one_way(I1, I2, searchL, range, opts, 'left');
  DR = [];
  if (right)
    DR = one_way(mirror(I2), mirror(I1), searchR, range, opts, 'right');
  end
end

function [D, C, DS] = one_way(I1, I2, search, range, opts, name)
  % One matching run with I1 as the base image: integer disparities, NaN
  % where no pixel was matched; C keeps cubetomap's -1 there. SEARCH is
  % the RANGE [DMIN DMAX] or cubesweep's per-pixel bands within it; a
  % match at the end of a pixel's band that is not an end of RANGE is
  % dropped (the correlation may rise beyond it: no peak was found).
  t = tic();
  % The volumes alive, in a handle object so that the cleanup sees them as
  % they are when the run ends (also through an error or an interrupt):
  % 'all' the merged volume, 'one' the current window's.
  vol = containers.Map({'all', 'one'}, {[], []});
  cleanup = onCleanup(@() drop_volumes(values(vol)));
  for k = 1:numel(opts.mask)
    mask = opts.mask(k);
    vol('one') = cubemake(size(I1.values));
    missing = I1.anymissing || I2.anymissing;
    % Without missing pixels the sweep gives its peaks their correlations
    % (cubescore's values, bit for bit); with them the hypotheses are
    % rebuilt by cubefill first and scored after. cubesgm's winners come
    % with their correlations, which the rebuilt ones take again.
    if (isempty(opts.semiglobal))
      vol('one') = cubesweep(vol('one'), I1.values, I2.values, search, mask, opts.count, 0, ~missing);
    elseif (nargout < 3)
      vol('one') = cubesgm(vol('one'), I1.values, I2.values, search, mask, opts.semiglobal);
    else
      [vol('one'), DS] = cubesgm(vol('one'), I1.values, I2.values, search, mask, opts.semiglobal);
      if (missing)
        DS = second_without_missing(DS, I1, I2);
      end
    end
    if (missing)
      R = without_missing(vol('one'), I1, I2);
      R(4, :) = 1;
      cubedrop(vol('one'));
      vol('one') = [];
      vol('one') = cubemake(size(I1.values));
      vol('one') = quiet(opts, @() cubefill(vol('one'), R));
      vol('one') = cubescore(vol('one'), I1.values, I2.values, mask);
    end
    if (isempty(vol('all')))
      vol('all') = vol('one');
    else
      % cubemerge takes the second volume into the first and releases it.
      vol('all') = quiet(opts, @() cubemerge(vol('all'), vol('one')));
    end
    vol('one') = [];
  end
  if (opts.verbose && isempty(opts.semiglobal))
    report(opts, 'Candidates (%s): windows %s, %d per pixel, scored', name, ...
           mat2str(opts.mask), opts.count, t);
  elseif (opts.verbose)
    report(opts, 'Candidates (%s): windows %s, semi-global sums %s, one per pixel and window', ...
           name, mat2str(opts.mask), mat2str(opts.semiglobal), t);
  end
  t = tic();
  select = opts.select;
  if (~isempty(opts.semiglobal))
    select = 2;
  end
  h = quiet(opts, @() cubepick(vol('all'), select));
  % cubetomap releases the volume.
  [D, C] = quiet(opts, @() cubetomap(h));
  vol('all') = [];
  % Indices assign faster than a logical mask of the whole map.
  if (ndims(search) == 3)
    C(D == search(:, :, 1) & search(:, :, 1) > range(1)) = -1;
    C(D == search(:, :, 2) & search(:, :, 2) < range(2)) = -1;
  end
  missing = find(C == -1);
  D(missing) = NaN;
  if (opts.verbose)
    report(opts, 'Selection (%s): %d pixels matched', name, numel(D) - numel(missing), t);
  end
end

function I = mirror(I)
  % The image seen in a mirror: the second view becomes a left base image.
  % (Without missing pixels both maps are all false.)
  I.values = I.values(:, end:-1:1);
  if (I.anymissing)
    I.nan = I.nan(:, end:-1:1);
    I.missing = I.missing(:, end:-1:1);
  end
end

function v = with_nan(I)
  v = I.values;
  if (I.anymissing)
    v(I.nan) = NaN;
  end
end

function out = touches(I, mask)
  % The pixels whose mask x mask window holds a missing pixel.
  if (I.anymissing)
    out = conv2(double(I.nan), ones(mask), 'same') > 0;
  else
    out = false(size(I.nan));
  end
end

function DS = second_without_missing(DS, I1, I2)
  % The second image's map without the matches whose windows touch a
  % missing pixel in either image.
  at = find(~isnan(DS));
  M = size(DS, 1);
  drop = I2.missing(at) | I1.missing(at + DS(at) * M);
  DS(at(drop)) = NaN;
end

function R = without_missing(h, I1, I2)
  % The volume's hypotheses without those whose windows touch a missing
  % pixel (zeroed for the sweep), so that they take no part in the
  % selection: the caller makes a volume of them instead.
  R = cubedump(h);
  M = size(I1.values, 1);
  at = R(1, :) + 1 + R(2, :) * M;
  drop = I1.missing(at) | I2.missing(at - R(3, :) * M);
  R = R(:, ~drop);
end

function varargout = quiet(opts, fn)
  % Runs fn without its lines on the console unless verbose.
  if (opts.verbose)
    [varargout{1:nargout}] = fn();
  else
    evalc('[varargout{1:nargout}] = fn();');
  end
end

function report(opts, format, varargin)
  if (opts.verbose)
    fprintf(['stereo_match: ' format ' (%.3f s)\n'], varargin{1:end - 1}, toc(varargin{end}));
  end
end

function drop_volumes(handles)
  for k = 1:numel(handles)
    if (~isempty(handles{k}))
      try
        cubedrop(handles{k});
      catch
        % Already released by the module that failed.
      end
    end
  end
end

function [A, B] = check_images(I1, I2)
  for I = {I1, I2}
    img = I{1};
    if (~(isnumeric(img) || islogical(img)) || ~isreal(img) || issparse(img) ...
        || isempty(img) || ndims(img) > 3 || ~any(size(img, 3) == [1 3]))
      error('stereo:stereo_match:image', ...
            'stereo_match: the images must be real M x N or M x N x 3 arrays');
    end
  end
  if (~isequal(size(I1), size(I2)))
    error('stereo:stereo_match:size', 'stereo_match: the two images differ in size');
  end
  A = prepare(I1);
  B = prepare(I2);
end

function I = prepare(img)
  % Grey double values with the missing pixels set to 0, and the map of
  % them; the map of the pixels whose window touches one (the widest
  % window decides) follows once the options are known. Only a floating
  % image can have missing pixels.
  floating = isfloat(img);
  if (size(img, 3) == 3)
    % 0.2989 * double(R) + 0.5870 * double(G) + 0.1140 * double(B) in one
    % pass over the planes (private/greyplanes); an integer image's grey
    % keeps whole values, rounded, as rgb2gray's does: whole pixels also
    % let cubesweep form its sums in integers.
    img = greyplanes(img);
  else
    img = double(img);
  end
  if (floating)
    nan = isnan(img);
  else
    nan = false(size(img));
  end
  anymissing = any(nan(:));
  if (anymissing)
    img(nan) = 0;
  end
  I = struct('values', img, 'nan', nan, 'missing', [], 'anymissing', anymissing);
end
