function p = undistort_points(K, dist, x, y)
  % UNDISTORT_POINTS  Pinhole pixels of raw (distorted) pixels.
  %
  %   P = undistort_points(K, DIST, X, Y)
  %
  %   X, Y: raw pixel positions (x = column, y = row, 0-based, OpenCV's
  %   convention) as arrays of one size; P: numel(X) x 2, the (x, y) where
  %   the pinhole camera K sees the same rays: the inverse of the lens model
  %   that pairwarp applies (K and DIST as pairwarp takes them), by the
  %   fixed-point steps of OpenCV's undistortPoints, run until they no longer
  %   move (at most 100 steps).
  k = [dist(:)', zeros(1, 5 - numel(dist))];
  y0 = (y(:) - K(2, 3)) / K(2, 2);
  x0 = (x(:) - K(1, 3) - K(1, 2) * y0) / K(1, 1);
  xn = x0;
  yn = y0;
  for step = 1:100
    r2 = xn .^ 2 + yn .^ 2;
    radial = 1 + r2 .* (k(1) + r2 .* (k(2) + r2 * k(5)));
    dx = 2 * k(3) * xn .* yn + k(4) * (r2 + 2 * xn .^ 2);
    dy = k(3) * (r2 + 2 * yn .^ 2) + 2 * k(4) * xn .* yn;
    nx = (x0 - dx) ./ radial;
    ny = (y0 - dy) ./ radial;
    moved = max(abs([nx - xn; ny - yn]));
    xn = nx;
    yn = ny;
    if (moved < 1e-15)
      break;
    end
  end
  p = [K(1, 1) * xn + K(1, 2) * yn + K(1, 3), K(2, 2) * yn + K(2, 3)];
end
