function result = stereo_demo(left, right, drange, varargin)
  % STEREO_DEMO  A whole dense matching run, from images to a disparity map.
  %
  %   stereo_demo()
  %   stereo_demo(LEFT, RIGHT, [DMIN DMAX])
  %   stereo_demo(..., 'figure', FILE, 'mask', MASK, 'count', COUNT)
  %   RESULT = stereo_demo(...)
  %
  %   Without arguments, matches a generated 480 x 640 rectified pair with
  %   known disparities 0 ... 63 (make_stereo_pair) and reports the density
  %   (matched share of the non-occluded pixels) and the error rate (share
  %   of matched pixels more than 1 pixel off). LEFT and RIGHT may be
  %   matrices or image file names; colour images are turned to grey.
  %
  %   The run: cubemake, cubesweep (the COUNT best correlation peaks of
  %   every pixel as hypotheses), cubescore, cubepick with the default
  %   method, cubetomap. Every stage prints its time and what came
  %   out. A PNG figure (default stereo_demo.png) shows the left image, the
  %   ground truth (when known), the disparity map and the score map.
  %
  %   RESULT has fields disparity, score, and, for the generated pair,
  %   truth, occluded, density and error_rate.
  %
  %   Example
  %     addpath build/toolbox demo
  %     stereo_demo();
  %     r = stereo_demo('left.png', 'right.png', [0 40], 'figure', 'out.png');
  opts = struct('figure', 'stereo_demo.png', 'mask', 5, 'count', 3);
  for k = 1:2:numel(varargin)
    opts.(varargin{k}) = varargin{k + 1};
  end
  truth = [];
  occluded = [];
  if (nargin == 0)
    tic;
    [left, right, truth, occluded] = make_stereo_pair(480, 640, 1);
    drange = [0 63];
    printf('Scene:      %d x %d generated pair, disparities %d ... %d (%.2f s)\n', ...
           rows(left), columns(left), drange(1), drange(2), toc);
  else
    left = grey(left);
    right = grey(right);
    if (! isequal(size(left), size(right)))
      error('stereo_demo: the two images differ in size');
    end
    printf('Scene:      %d x %d pair, disparities %d ... %d\n', ...
           rows(left), columns(left), drange(1), drange(2));
  end

  tic;
  h = cubemake(size(left));
  h = cubesweep(h, left, right, drange, opts.mask, opts.count);
  t = toc;
  hypotheses = columns(cubedump(h));
  printf('Candidates: %d hypotheses, at most %d per pixel, in a volume of %d x %d pixels (%.2f s)\n', ...
         hypotheses, opts.count, rows(left), columns(left), t);

  tic;
  h = cubescore(h, left, right, opts.mask);
  printf('Score:      %d hypotheses scored (%.2f s)\n', hypotheses, toc);

  tic;
  params = [3 10 5 0.9];     % the default: scan-line selection
  h = cubepick(h, params);
  printf('Pick:       scan-line selection [%g %g %g %g] (%.2f s)\n', params, toc);

  tic;
  [D, S] = cubetomap(h);
  matched = S != -1;
  printf('Read out:   %d matched pixels of %d (%.2f s)\n', nnz(matched), numel(D), toc);

  result = struct('disparity', D, 'score', S);
  if (! isempty(truth))
    good = ! occluded;
    density = nnz(matched & good) / nnz(good);
    wrong = matched & good & abs(D - truth) > 1;
    error_rate = nnz(wrong) / max(nnz(matched & good), 1);
    printf('Density:    %.1f %% of the non-occluded pixels matched\n', 100 * density);
    printf('Errors:     %.1f %% of the matched pixels more than 1 pixel off\n', 100 * error_rate);
    result.truth = truth;
    result.occluded = occluded;
    result.density = density;
    result.error_rate = error_rate;
  end

  if (! isempty(opts.figure))
    top = drange(2);
    tiles = {scale(left, min(left(:)), max(left(:))), ...
             scale(truth, 0, top), ...
             scale(D .* matched, 0, top), ...
             scale(S, -1, 1)};
    if (isempty(truth))
      tiles{2} = zeros(size(left));
    end
    imwrite([tiles{1} tiles{2}; tiles{3} tiles{4}], opts.figure);
    printf('Figure:     %s (left image, ground truth | disparity map, score map)\n', opts.figure);
  end
end

function g = grey(img)
  if (ischar(img))
    img = imread(img);
  end
  img = double(img);
  if (ndims(img) == 3)
    img = 0.2989 * img(:, :, 1) + 0.5870 * img(:, :, 2) + 0.1140 * img(:, :, 3);
  end
  g = img;
end

function t = scale(img, lo, hi)
  if (isempty(img))
    t = img;
    return;
  end
  t = min(max((img - lo) / max(hi - lo, eps), 0), 1);
end
