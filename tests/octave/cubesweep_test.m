% End-to-end tests of cubesweep against a plain reference of its rules.

%!function S = reference_scores(A, B, range, mask)
%!  # s(r, c, d) as cubescore forms it, NaN where a window leaves an image;
%!  # box sums of integer images are exact in any order.
%!  [M, N] = size(A);
%!  A = double(A);
%!  B = double(B);
%!  m = (mask - 1) / 2;
%!  n = mask * mask;
%!  box = @(X) conv2(X, ones(mask), 'same');
%!  Sa = box(A);
%!  Saa = box(A .^ 2);
%!  ds = range(1):range(2);
%!  S = NaN(M, N, numel(ds));
%!  [C, Rr] = meshgrid(0:N - 1, 0:M - 1);
%!  for i = 1:numel(ds)
%!    d = ds(i);
%!    Bs = zeros(M, N);
%!    src = (1:N) - d;
%!    ok = src >= 1 & src <= N;
%!    Bs(:, ok) = B(:, src(ok));
%!    Sb = box(Bs);
%!    Sbb = box(Bs .^ 2);
%!    Sab = box(A .* Bs);
%!    cov = Sab - (Sa .* Sb) / n;
%!    P = (Saa - (Sa .* Sa) / n) .* (Sbb - (Sb .* Sb) / n);
%!    den = ones(M, N);
%!    den(P >= 0) = sqrt(P(P >= 0));
%!    s = cov ./ den;
%!    s(!(den > 4.9406564584124654e-324)) = 0;
%!    valid = Rr >= m & Rr <= M - 1 - m & C >= m & C <= N - 1 - m & ...
%!            C - d >= m & C - d <= N - 1 - m;
%!    s(!valid) = NaN;
%!    S(:, :, i) = s;
%!  end
%!endfunction

%!function R = reference_sweep(A, B, range, mask, k)
%!  # [cell; disparity] of the kept peaks, cells in grid order, each cell's
%!  # disparities ascending: the rules written out pixel by pixel.
%!  S = reference_scores(A, B, range, mask);
%!  [M, N] = size(A);
%!  R = zeros(2, 0);
%!  for c = 0:N - 1
%!    for r = 0:M - 1
%!      s = squeeze(S(r + 1, c + 1, :))';
%!      d = range(1):range(2);
%!      valid = !isnan(s);
%!      s = s(valid);
%!      d = d(valid);
%!      peak = false(size(s));
%!      for j = 1:numel(s)
%!        peak(j) = (j == 1 || s(j) > s(j - 1)) && (j == numel(s) || s(j) >= s(j + 1));
%!      end
%!      if (!any(peak))
%!        continue;
%!      end
%!      ranked = sortrows([-s(peak)(:) d(peak)(:)]);
%!      kept = sort(ranked(1:min(k, rows(ranked)), 2))';
%!      R = [R [(c * M + r) * ones(1, numel(kept)); kept]];
%!    end
%!  end
%!endfunction

%!function check_sweep(A, B, range, mask, k)
%!  h = cubemake(size(A));
%!  h = cubesweep(h, A, B, range, mask, k);
%!  p = cubepeek(h);
%!  cubedrop(h);
%!  want = reference_sweep(A, B, range, mask, k);
%!  assert(p(1:2, :), want);
%!  assert(all(p(3, :) == 1) && all(p(4, :) == 0));
%!endfunction

%!test  # random integer images: masks, ranges around zero, k from 1 to more than the peaks
%! rand('seed', 11);
%! cases = {[-4 9], 3, 1; [-4 9], 5, 2; [0 6], 5, 3; [-7 -1], 3, 2; [2 12], 7, 4; ...
%!          [-3 3], 3, 50; [5 5], 3, 1; [-20 20], 5, 3};
%! for i = 1:rows(cases)
%!   A = randi([0 255], 14, 23);
%!   B = randi([0 255], 14, 23);
%!   check_sweep(A, B, cases{i, :});
%! end
