function I = batch_image(x, kind)
  % BATCH_IMAGE  An image of stereo_batch: read when X is a file name.
  %
  %   I = batch_image(X)           an image file (as imread returns it) or X
  %   T = batch_image(X, 'truth')  ground-truth disparities, double: a file
  %                                read with 0 (unknown) as NaN, a matrix
  %                                as it is, [] for no truth
  if (ischar(x))
    I = imread(x);
    if (nargin > 1)
      I = double(I);
      I(I == 0) = NaN;
    end
  elseif (nargin > 1)
    I = double(x);
  else
    I = x;
  end
end
