% [L, R, range, G1, G2] = bench_pair(caller): the Aloe pair of the benchmark
% scripts as 8-bit colour images, its disparity range and, when asked, the
% grey planes as stereo_match forms them from 8-bit colour (the weighted sum,
% rounded). An error naming the caller when the pair (opencv-doc) is missing.
function [L, R, range, G1, G2] = bench_pair(caller)
  [L, R] = aloe_pair();
  if (isempty(L))
    error('%s: the Aloe pair (opencv-doc) is not installed', caller);
  end
  range = [16 111];
  L = uint8(round(L));
  R = uint8(round(R));
  if (nargout > 3)
    grey = @(x) round(0.2989 * double(x(:, :, 1)) + 0.5870 * double(x(:, :, 2)) + 0.1140 * double(x(:, :, 3)));
    G1 = grey(L);
    G2 = grey(R);
  end
end
