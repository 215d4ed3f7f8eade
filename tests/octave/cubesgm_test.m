% End-to-end tests of cubesgm against the volume of every label, scored by
% cubescore and selected by cubepick's method 4; hypotheses already there,
% threads, errors, verbose lines and a shifted pair.
%
% cubepeek rows: 1 cell index, 2 disparity, 3 value, 4 flags, 5 support,
% 6 node address. FIXED is flag 128.

%!function R = label_volume(M, N, range, mask)
%!  % Every (pixel, disparity) label of the contract at value 1, flags 0:
%!  % the pixel at least m from every border, its second window inside,
%!  % with bands only the disparities of its band (none where it is NaN).
%!  m = (mask - 1) / 2;
%!  if (ndims(range) == 3)
%!    LO = range(:, :, 1);
%!    HI = range(:, :, 2);
%!  else
%!    LO = range(1) * ones(M, N);
%!    HI = range(2) * ones(M, N);
%!  end
%!  [C, Rr] = meshgrid(0:N - 1, 0:M - 1);
%!  inner = Rr >= m & Rr <= M - 1 - m & C >= m & C <= N - 1 - m;
%!  R = zeros(5, 0);
%!  for d = max(min(LO(:)), -N):min(max(HI(:)), N)
%!    ok = inner & C - d >= m & C - d <= N - 1 - m & LO <= d & d <= HI;
%!    n = nnz(ok);
%!    R = [R, [Rr(ok)'; C(ok)'; d * ones(1, n); ones(1, n); zeros(1, n)]];
%!  end
%!endfunction

%!function same = same_bits(X, Y)
%!  % Equal element for element, NaN where the other is NaN.
%!  same = isequal(size(X), size(Y)) && isequal(isnan(X), isnan(Y)) && ...
%!         isequal(X(~isnan(X)), Y(~isnan(Y)));
%!endfunction

%!function [matched, refused, labels] = check_against_volume(A, B, range, mask, P, what)
%!  % cubesgm then winner-takes-all gives the maps of the volume of every
%!  % label scored and picked with [4 P], bit for bit; the hypotheses added
%!  % are the method's winners with flags 0. MATCHED: pixels with a match;
%!  % REFUSED: pixels with labels but no match; LABELS: the labels.
%!  [M, N] = size(A);
%!  R = label_volume(M, N, range, mask);
%!  f = cubescore(cubefill(cubemake([M N]), R), double(A), double(B), mask);
%!  f = cubepick(f, [4 P(:)']);
%!  want = cubedump(f);
%!  [D1, C1] = cubetomap(f);
%!  if (isempty(P))
%!    g = cubesgm(cubemake([M N]), A, B, range, mask);
%!  else
%!    g = cubesgm(cubemake([M N]), A, B, range, mask, P);
%!  end
%!  got = cubedump(g);
%!  want(5, :) = 0;
%!  assert(same_bits(got, want), '%s: the hypotheses added', what);
%!  [D2, C2] = cubetomap(cubepick(g, 2));
%!  assert(isequal(D1, D2) && same_bits(C1, C2), '%s: the maps', what);
%!  labelled = false(M, N);
%!  labelled(R(2, :) * M + R(1, :) + 1) = true;
%!  matched = nnz(C1 ~= -1);
%!  refused = nnz(labelled) - matched;
%!  labels = size(R, 2);
%!endfunction

%!function [a, b, c] = three_outputs(h, A)
%!  [a, b, c] = cubesgm(h, A, A, [0 3], 3);
%!endfunction

%!function [A, B] = shifted_pair(M, N, shift, noise)
%!  % A textured pair, B = A moved left by SHIFT with NOISE added, its right
%!  % quarter unrelated texture (pixels without a true match).
%!  A = rand(M, N);
%!  B = circshift(A, [0 -shift]) + noise * randn(M, N);
%!  B(:, round(3 * N / 4):end) = rand(M, N - round(3 * N / 4) + 1);
%!endfunction

%% ---- Against the volume of every label

%!test  % a table of images, masks, ranges and parameter vectors
%! rand('seed', 41);
%! randn('seed', 41);
%! [A, B] = shifted_pair(12, 24, 3, 0.05);
%! Ai = round(255 * A);
%! Bi = round(255 * B);
%! [Ar, Br] = deal(rand(9, 13), rand(9, 13));   % no true match: many refusals
%! Af = Ai;
%! Af(4:8, 5:12) = 7;                            % windows without variance
%! An = Ai;
%! An(6, 9) = NaN;                               % windows of NaN correlation
%! cases = {
%!   Ai, Bi, [-2 9], 3, [0.1 1 4], 'integer, mask 3, 4 directions'
%!   Ai, Bi, [-2 9], 5, [], 'integer, mask 5, the defaults'
%!   A, B, [0 8], 3, [0.05 0.4 8 0.1], 'real, mask 3, 8 directions'
%!   A, B, [-1 7], 5, [0.1 1 4 0.3], 'real, mask 5, 4 directions'
%!   Ar, Br, [-4 6], 3, [0.02 0.3 8 0.05], 'unrelated pair'
%!   Ai, Bi, [-40 40], 3, [0.1 0.5 4], 'range wider than the image'
%!   Ai, Bi, [5 5], 3, 0.3, 'one disparity, P1 only'
%!   Ai, Bi, [-1 6], 3, [0.2; 0.6; 4], 'P a column'
%!   Ai, Bi, [0 6], 7, [0 0 8 0], 'no penalties, no uniqueness'
%!   uint8(Ai), uint8(Bi), [0 6], 3, [0.1 1 8 0.2], 'uint8'
%!   single(A), single(B), [0 6], 5, [0.2 2], 'single'
%!   Af, Bi, [0 6], 3, [0.1 1 4], 'flat region'
%!   An, Bi, [0 6], 3, [0.1 1 8], 'a NaN pixel'
%!   Ai(1:2, :), Bi(1:2, :), [0 4], 3, [], 'narrower than the window'
%! };
%! matched = 0;
%! refused = 0;
%! for k = 1:size(cases, 1)
%!   [I1, I2, range, mask, P, what] = cases{k, :};
%!   [a, b] = check_against_volume(I1, I2, range, mask, P, what);
%!   matched = matched + a;
%!   refused = refused + b;
%! end
%! assert(matched > 1000 && refused > 100);   % both outcomes well represented

%!test  % per-pixel bands: random (some empty, NaN, beyond the image), narrow
%! % around the shift, outside every valid disparity, none; integer and real
%! rand('seed', 42);
%! randn('seed', 42);
%! M = 12;
%! N = 26;
%! [A, B] = shifted_pair(M, N, 4, 0.05);
%! [C, Rr] = meshgrid(0:N - 1, 0:M - 1);
%! lo = randi([-6 14], M, N);
%! random = cat(3, lo, lo + randi([-2 8], M, N));
%! random(3, 5:9, 1) = NaN;
%! random(4, 6:12, 2) = NaN;
%! random(2:5, 15:20, :) = NaN;
%! random(8, 3:10, 1) = -32768;
%! narrow = cat(3, 3 * ones(M, N), 5 * ones(M, N));
%! outside = cat(3, C, C + 4);     % second windows past the left edge
%! none = NaN(M, N, 2);
%! full = cat(3, -3 * ones(M, N), 12 * ones(M, N));
%! for I = {{A, B}, {round(255 * A), round(255 * B)}}
%!   for mask = [3 5]
%!     for b = {random, narrow, outside, none, full}
%!       [a, r, n] = check_against_volume(I{1}{1}, I{1}{2}, b{1}, mask, [0.1 1 8 0.1], 'bands');
%!     end
%!     % Bands of the whole range at every pixel: what the range gives.
%!     g = cubesgm(cubemake([M N]), I{1}{1}, I{1}{2}, full, mask);
%!     h = cubesgm(cubemake([M N]), I{1}{1}, I{1}{2}, [-3 12], mask);
%!     assert(isequal(cubedump(g), cubedump(h)) && size(cubedump(h), 2) > 100);
%!     cubedrop(g);
%!     cubedrop(h);
%!   end
%! end
%! [a, r, n] = check_against_volume(A, B, outside, 3, [], 'outside');
%! assert(n, 0);
%! [a, r, n] = check_against_volume(A, B, random, 3, [], 'random');
%! assert(n > M * N && a > 0);

%!test  % the Aloe pair: real images, real-valued pixels
%! pair = load(fullfile(fileparts(which('stereo_candidates')), 'aloe_crop.txt'));
%! L = pair(1:48, 1:90);
%! R = pair(49:end, 1:90);
%! [a, r, n] = check_against_volume(L, R, [16 40], 5, [0.1 1 4 0.2], 'aloe');
%! assert(a > 1500 && n > 50000);

%% ---- The volume

%!test  % hypotheses already there stay, cells stay sorted, spare nodes go first
%! rand('seed', 43);
%! randn('seed', 43);
%! [A, B] = shifted_pair(10, 16, 2, 0.05);
%! new = cubedump(cubesgm(cubemake(size(A)), A, B, [0 6], 3));
%! h = cubemake(size(A));
%! h = cubefill(h, [4 0 4 4; 5 0 5 6; 30 -30 -1 2; 0.5 0.25 0.75 0.125; 3 1 2 5]);
%! h = cubefill(h, [1 2 3; 1 2 3; 0 1 2; -0.5 -0.5 -0.5; 0 0 0]);
%! h = cubepick(h, [0 0 10 0 0 0 2 0]);   % frees nodes to the spare list
%! old = cubedump(h);
%! [before, spare] = cubepeek(h);
%! assert(numel(spare) > 0 && size(new, 2) > 100);
%! h = cubesgm(h, A, B, [0 6], 3);
%! [after, left] = cubepeek(h);
%! got = cubedump(h);
%! cellof = @(R) R(2, :) * 10 + R(1, :);
%! assert(sortrows(got'), sortrows([old new]'));
%! for c = unique(cellof(got))
%!   assert(issorted(got(3, cellof(got) == c)));
%! end
%! taken = setdiff(after(6, :), before(6, :));
%! assert(numel(left), max(0, numel(spare) - size(new, 2)));
%! assert(all(ismember(spare(1:min(end, size(new, 2))), taken)));
%! cubedrop(h);

%!test  % the same hypotheses and lines for 1, 2, 7 and the default number of threads
%! rand('seed', 44);
%! randn('seed', 44);
%! [A, B] = shifted_pair(70, 110, 7, 0.1);
%! lo = 4 + randi([-3 3], 70, 110);
%! bands = cat(3, lo, lo + randi([0 8], 70, 110));
%! bands(30:40, 60:100, :) = NaN;
%! runs = {{A, B, [-5 30]}, {round(255 * A), round(255 * B), [-5 30]}, {A, B, bands}};
%! saved = getenv('STEREO_THREADS');
%! restore = onCleanup(@() use_threads(saved));
%! for i = 1:numel(runs)
%!   got = {};
%!   for t = {'1', '2', '7', ''}
%!     use_threads(t{1});
%!     h = cubemake(size(A));
%!     out = evalc('[h, DS] = cubesgm(h, runs{i}{:}, 5, [0.1 1 8 0.2], 1);');
%!     [~, spare] = cubepeek(h);
%!     got{end + 1} = {out, cubedump(h), numel(spare), DS};
%!     cubedrop(h);
%!   end
%!   assert(size(got{1}{2}, 2) > 3000);
%!   for j = 2:numel(got)
%!     assert(isequaln(got{j}, got{1}), sprintf('run %d, threads %d', i, j));
%!   end
%! end

%% ---- Messages and errors

%!test  % verbose lines; no line without VERBOSE or with it 0
%! rand('seed', 45);
%! randn('seed', 45);
%! [A, B] = shifted_pair(9, 14, 2, 0.2);
%! R = label_volume(9, 14, [0 5], 3);
%! f = cubepick(cubescore(cubefill(cubemake([9 14]), R), A, B, 3), [4 0.1 1 4 0.5]);
%! [~, C] = cubetomap(f);
%! refused = numel(unique(R(2, :) * 9 + R(1, :))) - nnz(C ~= -1);
%! assert(refused > 0);
%! h = cubefill(cubemake([9 14]), [0; 0; -9; 1; 0]);
%! out = evalc('h = cubesgm(h, A, B, [0 5], 3, [0.1 1 4 0.5], 1);');
%! after = cubedump(h);
%! want = sprintf(['Parameters: [0.1, 1, 4, 0.5]\n' ...
%!                 'Summed path costs of %d labels along 4 directions\n' ...
%!                 'Removing ambiguous matches (uniqueness 0.5)...\n' ...
%!                 '\tin %d pixels\nDisparity range: (-9, %d)\n'], size(R, 2), refused, max(after(3, :)));
%! assert(out, want);
%! out = evalc('h = cubesgm(h, A, B, [0 5], 3, [], true);');
%! assert(strncmp(out, sprintf('Parameters: [0.1, 1, 8, 0.2]\n'), 29));
%! assert(evalc('h = cubesgm(h, A, B, [0 5], 3, [], 0);'), '');
%! assert(evalc('h = cubesgm(h, A, B, [0 5], 3);'), '');
%! cubedrop(h);

%!test  % every refused call gives its message and identifier and leaves the volume as it was
%! rand('seed', 46);
%! A = randi([0 255], 10, 12);
%! h = cubemake([10 12]);
%! h = cubesgm(h, A, circshift(A, [0 -1]), [0 3], 3);
%! before = cubedump(h);
%! [~, spare] = cubepeek(h);
%! copy = h + 0;
%! bands = 'Disparity bands must be an M x N x 2 real double array of integers from -32768 to 32767 or NaN';
%! range = 'Disparity range must be two integers [dmin dmax], -32768 <= dmin <= dmax <= 32767';
%! images = 'Base image must be a real double, single, uint8 or uint16 matrix';
%! params = 'Parameters must be a real double array, [P1 P2 D U]';
%! bad = {
%!   {h, A, A, [0 3]}, 'Wrong number of input parameters!', 'inputs'
%!   {h, A, A, [0 3], 3, [], 1, 1}, 'Wrong number of input parameters!', 'inputs'
%!   {A, A, A, [0 3], 3}, 'The argument is not a disparity volume', 'volume'
%!   {h, int16(A), A, [0 3], 3}, images, 'images'
%!   {h, A + 1i, A, [0 3], 3}, images, 'images'
%!   {h, A, logical(A), [0 3], 3}, 'Second image must be a real double, single, uint8 or uint16 matrix', 'images'
%!   {h, A, A(:, 1:11), [0 3], 3}, 'Images have incompatible size', 'images'
%!   {h, A', A', [0 3], 3}, 'Disparity volume size incompatible with image size', 'size'
%!   {h, A, A, [3 0], 3}, range, 'range'
%!   {h, A, A, [0 2.5], 3}, range, 'range'
%!   {h, A, A, [0 NaN], 3}, range, 'range'
%!   {h, A, A, [0 1 2], 3}, range, 'range'
%!   {h, A, A, int8([0 3]), 3}, range, 'range'
%!   {h, A, A, zeros(12, 10, 2), 3}, bands, 'band'
%!   {h, A, A, single(zeros(10, 12, 2)), 3}, bands, 'band'
%!   {h, A, A, cat(3, zeros(10, 12), 2.5 * ones(10, 12)), 3}, bands, 'band'
%!   {h, A, A, cat(3, zeros(10, 12), 32768 * ones(10, 12)), 3}, bands, 'band'
%!   {h, A, A, [0 3], single(3)}, 'Mask size must be a real double scalar', 'mask'
%!   {h, A, A, [0 3], [3 5]}, 'Mask size must be a real double scalar', 'mask'
%!   {h, A, A, [0 3], 4}, 'Mask size should be odd and greater than 1', 'mask'
%!   {h, A, A, [0 3], 1, 'x'}, 'Mask size should be odd and greater than 1', 'mask'
%!   {h, A, A, [0 3], 3, 'x'}, params, 'parameters'
%!   {h, A, A, [0 3], 3, single(0.1)}, params, 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1i]}, params, 'parameters'
%!   {h, A, A, [0 3], 3, {0.1}}, params, 'parameters'
%!   {h, A, A, [0 3], 3, sparse([0.1 1])}, params, 'parameters'
%!   {h, A, A, [0 3], 3, reshape([0.1 1], 1, 1, 2)}, params, 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1 4 0.2 0]}, 'Parameters have at most 4 elements, [P1 P2 D U]', 'parameters'
%!   {h, A, A, [0 3], 3, -0.1}, 'Parameter 1 (P1) must be a number from 0 to 1e+06', 'parameters'
%!   {h, A, A, [0 3], 3, NaN}, 'Parameter 1 (P1) must be a number from 0 to 1e+06', 'parameters'
%!   {h, A, A, [0 3], 3, [2e6 3e6]}, 'Parameter 1 (P1) must be a number from 0 to 1e+06', 'parameters'
%!   {h, A, A, [0 3], 3, 1.5}, 'Parameter 1 (P1) must not exceed the default P2, 1, when P2 is not given', 'parameters'
%!   {h, A, A, [0 3], 3, [0.2 0.1]}, 'Parameter 2 (P2) must be a number from 0.2 to 1e+06', 'parameters'
%!   {h, A, A, [0 3], 3, [0.2 Inf]}, 'Parameter 2 (P2) must be a number from 0.2 to 1e+06', 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1 6]}, 'Parameter 3 (directions) must be 4 or 8', 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1 NaN]}, 'Parameter 3 (directions) must be 4 or 8', 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1 4 1]}, 'Parameter 4 (uniqueness) must be a number from 0 to below 1', 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1 4 -0.01]}, 'Parameter 4 (uniqueness) must be a number from 0 to below 1', 'parameters'
%!   {h, A, A, [0 3], 3, [0.1 1 4 NaN], 'x'}, 'Parameter 4 (uniqueness) must be a number from 0 to below 1', 'parameters'
%!   {h, A, A, [0 3], 3, [], 'x'}, 'The verbose flag must be a real numeric scalar', 'verbose'
%!   {h, A, A, [0 3], 3, [], []}, 'The verbose flag must be a real numeric scalar', 'verbose'
%!   {h, A, A, [0 3], 3, [], [1 2]}, 'The verbose flag must be a real numeric scalar', 'verbose'
%!   {h, A * 1e200, A, [0 3], 3, [], [1 2]}, 'The verbose flag must be a real numeric scalar', 'verbose'
%!   {h, A * 1e200, A, [0 3], 3}, 'Pixel values too large for the correlation sums', 'magnitude'
%!   {h, A, A * 1e155, [0 3], 3, [0.1 1 4]}, 'Pixel values too large for the correlation sums', 'magnitude'
%! };
%! for i = 1:size(bad, 1)
%!   args = bad{i, 1};
%!   expect_error(@() cubesgm(args{:}), bad{i, 2});
%!   expect_error_id(@() cubesgm(args{:}), ['stereo:cubesgm:' bad{i, 3}]);
%!   [~, spare2] = cubepeek(h);
%!   assert(isequal(cubedump(h), before) && isequal(spare2, spare) && isequal(h, copy), ...
%!          sprintf('case %d', i));
%! end
%! expect_error_id(@() three_outputs(h, A), 'stereo:cubesgm:outputs');
%! % Labels beyond the memory allowed: refused before anything changes.
%! saved = getenv('STEREO_MEMORY_LIMIT');
%! restore = onCleanup(@() setenv('STEREO_MEMORY_LIMIT', saved));
%! big = cubefill(cubemake([100 200]), [1; 1; 2; 0.5; 0]);
%! setenv('STEREO_MEMORY_LIMIT', '1000000');
%! I = rand(100, 200);
%! expect_error(@() cubesgm(big, I, I, [0 60], 3), 'Not enough memory');
%! expect_error_id(@() cubesgm(big, I, I, [0 60], 3, [], 1), 'stereo:cubesgm:memory');
%! assert(cubedump(big), [1; 1; 2; 0.5; 0]);
%! setenv('STEREO_MEMORY_LIMIT', saved);
%! big = cubesgm(big, I, I, [0 60], 3);   % fits without the limit
%! assert(size(cubedump(big), 2) > 1);
%! cubedrop(big);
%! cubedrop(h);
%! expect_error(@() cubesgm(h, A, A, [0 3], 3), 'The argument is not a disparity volume');

%% ---- A shifted pair

%!test  % a textured pair shifted by 6 is matched at 6 wherever the shift can be seen
%! rand('seed', 47);
%! randn('seed', 47);
%! A = rand(40, 80);
%! B = circshift(A, [0 -6]);
%! for I = {{A, B}, {round(255 * A), round(255 * circshift(A, [0 -6]) + 8 * randn(40, 80))}}
%!   [D, C] = cubetomap(cubepick(cubesgm(cubemake([40 80]), I{1}{:}, [0 15], 5), 2));
%!   inside = D(3:end - 2, 9:end - 2);
%!   assert(mean(inside(:) == 6) > 0.99);
%!   inside = C(3:end - 2, 9:end - 2);
%!   assert(all(inside(:) > 0.5));
%!   % the second image's map from the same sums: the same shift, seen from
%!   % the second image; NaN where no base pixel pairs; the volume as without it
%!   h = cubemake([40 80]);
%!   [h, DS] = cubesgm(h, I{1}{:}, [0 15], 5);
%!   [D2, C2] = cubetomap(cubepick(h, 2));
%!   assert(isequaln(D2, D) && isequaln(C2, C));
%!   assert(size(DS), [40 80]);
%!   inside = DS(3:end - 2, 3:end - 8);
%!   assert(mean(inside(:) == 6) > 0.99);
%!   assert(all(all(isnan(DS([1 2 end - 1 end], :)))));
%!   assert(all(all(isnan(DS(:, end - 1:end)))));
%!   known = DS(~isnan(DS));
%!   assert(all(known == fix(known) & known >= 0 & known <= 15));
%! end
