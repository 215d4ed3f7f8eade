% stereo_match, mapsubpixel, mapcrosscheck and mapsupport end to end.

%!function [base, second, truth] = slanted_pair(m, n, seed)
%!  % A textured plane whose disparity grows from 6 to 9 across the columns:
%!  % base(r, c) shows what second(r, c - truth(r, c)) shows (1-based c).
%!  rand('state', seed);
%!  x = 0:0.25:n + 40;
%!  base = zeros(m, n); second = zeros(m, n);
%!  truth = repmat(6 + 3 * (0:n - 1) / n, m, 1);
%!  for r = 1:m
%!    % values every 1.5 pixels: detail finer than a pixel would alias
%!    knots = 0:1.5:n + 41;
%!    row = interp1(knots, rand(size(knots)) * 200 + 20, x, 'pchip');
%!    base(r, :) = interp1(x, row, 20 + (1:n));
%!    % the base column cb whose point lands on second column c2
%!    cb = ((1:n) + 6 - 3 / n) / (1 - 3 / n);
%!    second(r, :) = interp1(x, row, 20 + cb);
%!  end
%! end

%!function same_errors(fn, reference, cases)
%!  % Each case fails in fn as in the reference: identifier and message.
%!  for k = 1:size(cases, 1)
%!    try
%!      fn(cases{k}{:});
%!      error('%s accepted case %d', func2str(fn), k);
%!    catch got
%!    end
%!    try
%!      reference(cases{k}{:});
%!      error('the reference accepted case %d', k);
%!    catch want
%!    end
%!    assert(got.identifier, want.identifier);
%!    assert(got.message, want.message);
%!  end
%! end

%!function remove_path_folder(folder)
%!  % Takes a folder of stand-in functions off the path and removes it.
%!  rmpath(folder);
%!  remove_folder(folder);
%! end

%!test  % a generated pair with known fractional disparities: matched, close, sub-pixel
%! [L, R, truth] = slanted_pair(40, 90, 1);
%! [D, C] = stereo_match(L, R, [0 15]);
%! assert(size(D), size(L));
%! assert(size(C), size(L));
%! inner = false(size(L)); inner(4:end - 3, 14:end - 3) = true;
%! matched = ~isnan(D) & inner;
%! assert(nnz(matched) / nnz(inner) > 0.9);
%! err = abs(D(matched) - truth(matched));
%! assert(mean(err > 1) < 0.02);
%! assert(isequal(isnan(D), isnan(C)));
%! assert(all(C(~isnan(C)) <= 1 + 1e-6));
%! % sub-pixel: the mean error is well below the rounding's quarter pixel
%! assert(median(err) < 0.2);
%! assert(any(D(matched) ~= round(D(matched))));
%! % without it, integer disparities
%! D0 = stereo_match(L, R, [0 15], 'subpixel', false);
%! assert(all(D0(~isnan(D0)) == round(D0(~isnan(D0)))));
%! assert(median(abs(D0(matched) - truth(matched))) > median(err));

%!test  % classes, colour, options as a struct, nothing printed
%! [L, R] = slanted_pair(30, 60, 2);
%! ref = stereo_match(L, R, [0 15], 'subpixel', false, 'crosscheck', false);
%! out = evalc('D = stereo_match(single(L), single(R), [0 15], struct(''subpixel'', false, ''crosscheck'', false));');
%! assert(out, '');
%! assert(isequaln(D, ref));
%! u = uint8(round(L)); v = uint8(round(R));
%! a = stereo_match(u, v, [0 15]);
%! grey = @(x) 0.2989 * double(x) + 0.5870 * double(x) + 0.1140 * double(x);
%! b = stereo_match(repmat(u, [1 1 3]), repmat(v, [1 1 3]), [0 15]);
%! assert(isequaln(b, stereo_match(round(grey(u)), round(grey(v)), [0 15])));
%! c = stereo_match(repmat(L, [1 1 3]), repmat(R, [1 1 3]), [0 15]);
%! assert(isequaln(c, stereo_match(grey(L), grey(R), [0 15])));
%! assert(nnz(isnan(a) ~= isnan(b)) < 0.02 * numel(a));
%! text = evalc('stereo_match(L, R, [0 15], ''verbose'', true);');
%! assert(~isempty(strfind(text, 'stereo_match: Total')));

%!test  % a negative range: the images swapped see the shift the other way
%! [L, R, truth] = slanted_pair(30, 80, 3);
%! D = stereo_match(fliplr(L), fliplr(R), [-15 0]);
%! D = -fliplr(D);
%! ok = ~isnan(D);
%! assert(nnz(ok) > 0.8 * numel(D(4:end - 3, 14:end - 3)));
%! assert(mean(abs(D(ok) - truth(ok)) > 1) < 0.03);

%!test  % missing pixels: no match where either window touches one
%! [L, R] = slanted_pair(30, 70, 4);
%! L(10, 30) = NaN;
%! R(20, 40) = NaN;
%! D = stereo_match(L, R, [0 15], 'mask', [5 7]);
%! assert(all(all(isnan(D(7:13, 27:33)))));   % the widest window, 7, reaches the NaN
%! [r, c] = find(~isnan(D));
%! c2 = round(c - D(sub2ind(size(D), r, c)));
%! assert(~any(abs(r - 20) <= 3 & abs(c2 - 40) <= 3));
%! % one column farther the sub-pixel fit would reach the NaN: no fit there
%! next = abs(r - 20) <= 3 & abs(c2 - 40) == 4;
%! d = D(sub2ind(size(D), r(next), c(next)));
%! assert(any(next));
%! assert(d, round(d));
%! assert(nnz(~isnan(D)) > 0.5 * numel(D));

%!test  % the cross-check drops what the swapped run does not confirm
%! [L, R, truth] = slanted_pair(30, 70, 5);
%! R(:, 30:40) = rand(30, 11) * 255;   % a patch the base image does not see
%! on = stereo_match(L, R, [0 15]);
%! off = stereo_match(L, R, [0 15], 'crosscheck', false);
%! assert(nnz(~isnan(on)) < nnz(~isnan(off)));
%! bad = @(D) nnz(abs(D - truth) > 1);
%! assert(bad(on) < bad(off));
%! assert(all(isnan(on(isnan(off)))));

%!test  % argument errors, each with its identifier
%! L = rand(20, 30); R = rand(20, 30);
%! cases = {
%!   {L}, 'stereo:stereo_match:nargin'
%!   {L, R(:, 1:29), [0 4]}, 'stereo:stereo_match:size'
%!   {'abc', R, [0 4]}, 'stereo:stereo_match:image'
%!   {L + 1i, R, [0 4]}, 'stereo:stereo_match:image'
%!   {rand(20, 30, 2), rand(20, 30, 2), [0 4]}, 'stereo:stereo_match:image'
%!   {L, R, [4 0]}, 'stereo:stereo_match:range'
%!   {L, R, [0 4.5]}, 'stereo:stereo_match:range'
%!   {L, R, [0 Inf]}, 'stereo:stereo_match:range'
%!   {L, R, 4}, 'stereo:stereo_match:range'
%!   {L, R, [0 4], 'mask', 4}, 'stereo:stereo_match:mask'
%!   {L, R, [0 4], 'mask', [5 1]}, 'stereo:stereo_match:mask'
%!   {L, R, [0 4], 'count', 0}, 'stereo:stereo_match:count'
%!   {L, R, [0 4], 'select', []}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'tolerance', -1}, 'stereo:stereo_match:tolerance'
%!   {L, R, [0 4], 'support', 2}, 'stereo:stereo_match:support'
%!   {L, R, [0 4], 'support', [2 -1]}, 'stereo:stereo_match:support'
%!   {L, R, [0 4], 'crosscheck', 'yes'}, 'stereo:stereo_match:option'
%!   {L, R, [0 4], 'window', 5}, 'stereo:stereo_match:option'
%!   {L, R, [0 4], 'mask'}, 'stereo:stereo_match:option'
%!   {L, R, [0 4], struct('mask', {3, 5})}, 'stereo:stereo_match:option'
%!   {L, R, [0 4], 'verbose', NaN}, 'stereo:stereo_match:option'
%!   {L, R, [0 4], 'verbose', [1 1]}, 'stereo:stereo_match:option'
%!   {L, R, [-40000 4]}, 'stereo:stereo_match:range'
%!   {L, R, [-1e9 1e9]}, 'stereo:stereo_match:range'
%!   % methods cubepick does not know, and the elements it reads as integers
%!   {L, R, [0 4], 'select', 99}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', -1}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', 1}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', 1.5}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', [3 1e300 5 0.9]}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', [3 2 -3e9 0.9]}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', [0 0 4 0 0.5 0 1e10 0]}, 'stereo:stereo_match:select'
%!   {L, R, [0 4], 'select', [0 0 1e10 0 0.5 0 7 0]}, 'stereo:stereo_match:select'
%!   % semi-global sums: cubesgm's own limits, refused before the first call
%!   {L, R, [0 4], 'semiglobal', 'on'}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [0.1 1 8 0.2 0]}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [-0.1 1]}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [0.5 0.2]}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [2e6]}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [0.1 1 6]}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [0.1 1 8 1]}, 'stereo:stereo_match:semiglobal'
%!   {L, R, [0 4], 'semiglobal', [0.1 NaN]}, 'stereo:stereo_match:semiglobal'
%! };
%! for k = 1:size(cases, 1)
%!   expect_error_id(@() stereo_match(cases{k, 1}{:}), cases{k, 2});
%! end

%!test  % the selection vectors cubepick takes: methods 0, 2 (2.9 truncated) and 3, short or full
%! [L, R] = slanted_pair(20, 40, 10);
%! for select = {0, [0 0 4 0 0.5 0 7 0], 2, 2.9, 3, [3 2 5 0.9], [3 1e300], [0 1e300 1 0 0 0 1e300]}
%!   evalc('D = stereo_match(L, R, [0 15], ''select'', select{1});');
%!   assert(nnz(~isnan(D)) > 0.3 * numel(D), mat2str(select{1}));
%! end

%!test  % the option forms of stereo_batch: a lone 'verbose' (last or before a name), a struct
%! [L, R] = slanted_pair(20, 40, 11);
%! quiet = stereo_match(L, R, [0 15], 'mask', 7);
%! forms = {
%!   {'verbose'}
%!   {'verbose', 'mask', 7}
%!   {'mask', 7, 'verbose'}
%!   {'verbose', true, 'mask', 7}
%!   {struct('verbose', 1, 'mask', 7)}
%! };
%! for k = 1:size(forms, 1)
%!   text = evalc('D = stereo_match(L, R, [0 15], forms{k}{:});');
%!   assert(~isempty(strfind(text, 'stereo_match: Total')), sprintf('form %d', k));
%!   if (k > 1)
%!     assert(isequaln(D, quiet), sprintf('form %d', k));
%!   end
%! end

%!test  % mapcrosscheck: the rule, NaN, borders and the tolerance
%! DL = [3 3 3 3 3 3; 2 2 2 2 2 2];
%! DR = [3 NaN 3 3 3 3; 2 2 0 2 2 NaN];
%! [D, keep] = mapcrosscheck(DL, DR);
%! assert(keep, logical([0 0 0 1 0 1; 0 0 1 1 0 1]));
%! assert(isequaln(D, [NaN NaN NaN 3 NaN 3; NaN NaN 2 2 NaN 2]));
%! [~, keep] = mapcrosscheck(DL, DR + 1.5, 1.5);
%! assert(keep(1, 4) && keep(2, 3));
%! [~, keep] = mapcrosscheck(DL + 0.4, DR, 0.3);   % sub-pixel maps: DL rounded to find DR
%! assert(~any(keep(:)));
%! [~, keep] = mapcrosscheck(DL + 0.4, DR, 0.5);
%! assert(keep(1, 4));
%! expect = {
%!   @() mapcrosscheck(DL), 'stereo:mapcrosscheck:nargin'
%!   @() mapcrosscheck(DL, DR(:, 1:5)), 'stereo:mapcrosscheck:size'
%!   @() mapcrosscheck(DL, 'ab'), 'stereo:mapcrosscheck:map'
%!   @() mapcrosscheck(DL, DR, -1), 'stereo:mapcrosscheck:tolerance'
%!   @() mapcrosscheck(DL, DR, [1 2]), 'stereo:mapcrosscheck:tolerance'
%! };
%! for k = 1:size(expect, 1)
%!   expect_error_id(expect{k, 1}, expect{k, 2});
%! end

%!test  % mapsubpixel on the generated pair: the gain over the rounded truth
%! [L, R, truth] = slanted_pair(30, 90, 6);
%! D0 = round(truth);
%! [D, peak] = mapsubpixel(D0, L, R, 5);
%! inner = false(size(L)); inner(3:end - 2, 13:end - 2) = true;
%! before = mean(abs(D0(inner) - truth(inner)));
%! after = mean(abs(D(inner) - truth(inner)));
%! assert(before > 0.2);
%! assert(after < 0.6 * before);
%! assert(all(abs(D(:) - D0(:)) <= 0.5));
%! top = peak(1:2, :);
%! assert(all(isnan(top(:))));
%! assert(all(isfinite(peak(inner)) & peak(inner) < 1.05));   % the vertex may pass 1 a little
%! assert(median(peak(inner)) > 0.9);
%! D0(5, 20) = NaN;
%! D = mapsubpixel(D0, L, R, 5);
%! assert(isnan(D(5, 20)));

%!test  % no volume outlives a call: after a success, after an argument error, after a failure inside
%! [L, R] = slanted_pair(20, 40, 7);
%! before = cubecount();
%! stereo_match(L, R, [0 15], 'mask', [5 7]);
%! assert(cubecount(), before);
%! try
%!   stereo_match(L, R, [0 15], 'count', -1);
%! catch
%! end
%! assert(cubecount(), before);
%! % a read-out that fails after the volumes of both directions were made
%! folder = tempname();
%! mkdir(folder);
%! f = fopen(fullfile(folder, 'cubetomap.m'), 'w');
%! fprintf(f, 'function varargout = cubetomap(varargin)\n  error(''broken:readout'', ''read-out failed'');\nend\n');
%! fclose(f);
%! addpath(folder);
%! cleanup = onCleanup(@() remove_path_folder(folder));
%! try
%!   stereo_match(L, R, [0 15], 'mask', [5 7]);
%!   error('no failure');
%! catch err
%!   assert(err.identifier, 'broken:readout');
%! end
%! assert(cubecount(), before);

%!test  % the default road is its modules composed by hand, bit for bit
%! [L, R] = slanted_pair(40, 90, 9);
%! L(5:8, 60:70) = 77;   % a flat patch: no correlation, no match
%! range = [0 15];
%! function [D, C] = by_hand(A, B, range)
%!   h = cubemake(size(A));
%!   h = cubesweep(h, A, B, range, 5, 3);
%!   h = cubescore(h, A, B, 5);
%!   evalc('h = cubepick(h, [3 20 5 0.9]);');
%!   evalc('[D, C] = cubetomap(h, 1);');   % the verbose read-out: walk after walk
%!   D(C == -1) = NaN;
%! end
%! [DL, CL] = by_hand(L, R, range);
%! DR = fliplr(by_hand(fliplr(R), fliplr(L), range));
%! [DL, cross] = mapcrosscheck(DL, DR, 1);
%! [DL, support] = mapsupport(DL, 2, 4);
%! CL(CL == -1 | ~cross | ~support) = NaN;
%! [D, C] = stereo_match(L, R, range);
%! assert(nnz(isnan(C)) > 0 && nnz(~isnan(C)) > 0.5 * numel(C));
%! assert(isequaln(C, CL));
%! assert(isequaln(D, mapsubpixel(DL, L, R, 5)));

%!test  % 'semiglobal': cubesgm's winners and its second map, composed by hand, bit for bit
%! [L, R, truth] = slanted_pair(40, 90, 9);
%! L(5:8, 60:70) = 77;
%! range = [0 15];
%! P = [0.1 1 8 0.2];
%! function [D, C, DS] = by_hand(A, B, range, P)
%!   h = cubemake(size(A));
%!   [h, DS] = cubesgm(h, A, B, range, 5, P);
%!   evalc('h = cubepick(h, 2);');
%!   [D, C] = cubetomap(h);
%!   D(C == -1) = NaN;
%! end
%! [DL, CL, DR] = by_hand(L, R, range, P);
%! [DL, cross] = mapcrosscheck(DL, DR, 1);
%! [DL, support] = mapsupport(DL, 2, 4);
%! CL(CL == -1 | ~cross | ~support) = NaN;
%! [D, C] = stereo_match(L, R, range, 'semiglobal', P, 'levels', 1);
%! assert(isequaln(C, CL));
%! assert(isequaln(D, mapsubpixel(DL, L, R, 5)));
%! inner = false(size(L)); inner(4:end - 3, 20:end - 3) = true;
%! matched = ~isnan(D) & inner;
%! assert(nnz(matched) / nnz(inner) > 0.85);
%! assert(mean(abs(D(matched) - truth(matched)) > 1) < 0.02);
%! % the pyramid's bands and missing pixels take the same road
%! L(20, 30) = NaN;
%! [D3, C3] = stereo_match(L, R, range, 'semiglobal', P, 'levels', 2);
%! near = D3(18:22, 28:32);
%! assert(all(isnan(near(:))));
%! assert(isequal(isnan(D3), isnan(C3)));
%! assert(nnz(~isnan(D3) & inner) / nnz(inner) > 0.8);
%! text = evalc('stereo_match(L, R, range, ''semiglobal'', P, ''verbose'', true);');
%! assert(numel(strfind(text, 'semi-global sums [0.1 1 8 0.2], one per pixel and window')), 1);
%! assert(isempty(strfind(text, '(right)')));
%! % several window sides: a right run of its own
%! text = evalc('stereo_match(L, R, range, ''semiglobal'', P, ''mask'', [3 5], ''verbose'', true);');
%! assert(numel(strfind(text, 'Candidates (right)')), 1);

%!test  % no volume outlives a call that fails in any step of either run
%! [L, R] = slanted_pair(20, 40, 8);
%! Ln = L; Ln(8, 20) = NaN;   % missing pixels: the volume made again by cubefill
%! before = cubecount();
%! cases = {
%!   'cubefill',  {Ln, R, [0 15]}
%!   'cubesweep', {L, R, [0 15]}
%!   'cubescore', {Ln, R, [0 15]}   % scored by the sweep without missing pixels
%!   'cubemerge', {L, R, [0 15], 'mask', [5 7]}
%!   'cubepick',  {L, R, [0 15], 'mask', [5 7]}
%! };
%! for k = 1:size(cases, 1)
%!   % a folder of its own for each stand-in: the path sees a new folder
%!   % rather than a change within a second to one it has read
%!   folder = tempname();
%!   mkdir(folder);
%!   f = fopen(fullfile(folder, [cases{k, 1} '.m']), 'w');
%!   fprintf(f, 'function varargout = %s(varargin)\n  error(''broken:step'', ''step failed'');\nend\n', ...
%!           cases{k, 1});
%!   fclose(f);
%!   addpath(folder);
%!   cleanup = onCleanup(@() remove_path_folder(folder));
%!   try
%!     stereo_match(cases{k, 2}{:});
%!     error('no failure');
%!   catch err
%!     assert(strcmp(err.identifier, 'broken:step'), 'no step failure with %s', cases{k, 1});
%!   end
%!   clear cleanup;
%!   assert(cubecount() == before, 'a volume outlived the failure of %s', cases{k, 1});
%! end

%!test  % help texts: found, with a usage line, an example that runs, and in the index
%! folder = fileparts(which('cubemake'));
%! index = evalc(['help ' folder]);
%! for name = {'stereo_match', 'mapcrosscheck', 'mapsupport', 'mapsubpixel'}
%!   text = evalc(['help ' name{1}]);
%!   assert(~isempty(strfind(text, upper(name{1}))), name{1});
%!   assert(~isempty(strfind(text, [name{1} '('])), name{1});
%!   assert(~isempty(regexp(index, ['\n\s+' name{1} '\s+- '], 'once')), name{1});
%!   example = regexp(text, 'Example\s*\n(.*?)\n\s*\n', 'tokens', 'once');
%!   evalc(example{1});   % runs without an error
%! end

%!test  % mapsupport: the count of agreeing neighbours, NaN, the border, the tolerance
%! D = [5 5 5 5 5; 5 9 5 5 NaN; 5 5 6 5 5; 5 5 5 5 5];
%! [F, keep] = mapsupport(D, 1, 2);
%! assert(isnan(F(2, 2)));          % no neighbour within 1 pixel of 9
%! assert(F(3, 3), 6);              % its neighbours (5) are within 1
%! assert(F(1, 1), 5);              % a corner: 3 neighbours, 2 of them 5 (the 9 is not)...
%! assert(isequal(keep, ~isnan(F)));
%! F3 = mapsupport(D, 1, 3);
%! assert(isnan(F3(1, 1)));   % ... so a count of 3 drops it
%! assert(isnan(F(2, 5)));
%! assert(isequaln(mapsupport(D, 0, 0), D));   % no neighbourhood, no demand: D itself
%! F0 = mapsupport(D, 0, 1);
%! assert(isnan(F0(1, 1)));   % a demand without neighbours drops all
%! F4 = mapsupport(D, 1, 1, 4);
%! assert(~isnan(F4(2, 2)));   % 9 is within 4 of 5
%! % an isolated false patch in a plane of matches goes, the plane stays
%! P = repmat(20 + (1:30) / 10, 20, 1);
%! P(8:9, 10:11) = 40;
%! Q = mapsupport(P, 2, 4);
%! patch = Q(8:9, 10:11);
%! assert(all(isnan(patch(:))));
%! assert(nnz(isnan(Q)), 4);
%! expect = {
%!   @() mapsupport(D, 1), 'stereo:mapsupport:nargin'
%!   @() mapsupport('ab', 1, 2), 'stereo:mapsupport:map'
%!   @() mapsupport(D, -1, 2), 'stereo:mapsupport:neighbourhood'
%!   @() mapsupport(D, 1, 2.5), 'stereo:mapsupport:neighbourhood'
%!   @() mapsupport(D, 1, 2, NaN), 'stereo:mapsupport:tolerance'
%! };
%! for k = 1:size(expect, 1)
%!   expect_error_id(expect{k, 1}, expect{k, 2});
%! end

%!test  % mapsupport (the module) against its M-code reference: maps, edges, parameters
%! rand('state', 3);
%! maps = {round(rand(40, 50) * 6) + (rand(40, 50) > 0.7) * 0.25, zeros(0, 0), zeros(0, 5), ...
%!         round(rand(1, 30) * 3), round(rand(30, 1) * 3), 7};
%! maps{1}(rand(40, 50) < 0.2) = NaN;
%! maps{1}(1, 1:3) = [Inf -Inf -0];
%! maps{4}(3) = NaN;
%! for m = 1:numel(maps)
%!   for D = {maps{m}, single(maps{m})}
%!     for radius = 0:3
%!       for count = [0 1 2 4 9]
%!         for tolerance = {{}, {0}, {0.5}, {Inf}, {single(1)}, {int16(2)}}
%!           [A, keepA] = mapsupport(D{1}, radius, count, tolerance{1}{:});
%!           [B, keepB] = mapsupport_reference(D{1}, radius, count, tolerance{1}{:});
%!           assert(isequaln(A, B) && strcmp(class(A), 'double'));
%!           assert(isequal(keepA, keepB) && islogical(keepA));
%!         end
%!       end
%!     end
%!   end
%! end
%! % an integer map is read as doubles
%! I = int16(round(maps{1} * 4));
%! assert(isequaln(mapsupport(I, 2, 4), mapsupport_reference(I, 2, 4)));
%! bad = {
%!   {maps{1}, 1}
%!   {'ab', 1, 2}
%!   {true(3), 1, 2}
%!   {complex(maps{1}), 1, 2}
%!   {sparse(3, 3), 1, 2}
%!   {zeros(2, 2, 2), 1, 2}
%!   {maps{1}, -1, 2}
%!   {maps{1}, 1.5, 2}
%!   {maps{1}, [1 1], 2}
%!   {maps{1}, 1, Inf}
%!   {maps{1}, 1, 'a'}
%!   {maps{1}, 1, 2, NaN}
%!   {maps{1}, 1, 2, -0.5}
%!   {maps{1}, 1, 2, []}
%!   {maps{1}, 1, 2, true}
%! };
%! same_errors(@mapsupport, @mapsupport_reference, bad);

%!test  % mapcrosscheck (the module) against its M-code reference: maps, edges, tolerances
%! rand('state', 4);
%! DL = round(rand(30, 40) * 8) + (rand(30, 40) > 0.6) * 0.5 - 1;
%! DR = DL + round(randn(30, 40));
%! DL(rand(30, 40) < 0.15) = NaN;
%! DR(rand(30, 40) < 0.15) = NaN;
%! DL(1, 1:4) = [Inf -Inf 1e300 -0.5];
%! pairs = {{DL, DR}, {zeros(0, 0), zeros(0, 0)}, {zeros(0, 4), zeros(0, 4)}, ...
%!          {DL(1, :), DR(1, :)}, {DL(:, 1), DR(:, 1)}, {single(DL), DR}, {DL, single(DR)}, ...
%!          {int16(DL), int8(DR)}};
%! for p = 1:numel(pairs)
%!   for tolerance = {{}, {0}, {0.5}, {2}, {Inf}, {single(1)}, {uint8(1)}}
%!     [A, keepA] = mapcrosscheck(pairs{p}{:}, tolerance{1}{:});
%!     [B, keepB] = mapcrosscheck_reference(pairs{p}{:}, tolerance{1}{:});
%!     assert(isequaln(A, B) && strcmp(class(A), 'double'));
%!     assert(isequal(keepA, keepB) && islogical(keepA));
%!   end
%! end
%! bad = {
%!   {DL}
%!   {'ab', 'cd'}
%!   {DL, true(size(DL))}
%!   {DL, complex(DR)}
%!   {sparse(DL), DR}
%!   {zeros(2, 2, 2), zeros(2, 2, 2)}
%!   {DL, DR(:, 1:end - 1)}
%!   {DL, DR, NaN}
%!   {DL, DR, -1}
%!   {DL, DR, [1 2]}
%!   {DL, DR, 'a'}
%! };
%! same_errors(@mapcrosscheck, @mapcrosscheck_reference, bad);
