% stereo_match's recipes against OpenCV's StereoSGBM (MODE_SGBM_3WAY) on
% the Aloe pair at quarter, half and full size, on the same 8-bit grey
% pixels: a Markdown table of time (median), density, bad > 1 px and
% bad > 2 px.
% Usage (from the repository root, after scripts/setup.sh):
%   octave-cli --eval "addpath build/toolbox demo bench; pyramid_aloe"
%   octave-cli --eval "addpath build/toolbox demo bench; pyramid_aloe({{}, {'levels', 1}}, 5)"
% RECIPES is a cell of option lists for stereo_match ({} the defaults),
% RUNS the calls of each (median), ONLY a cell of the sizes to run (default
% the three; 'double' adds the full pair at twice its size, 2564 x 2220,
% 64..447). The sizes: quarter and half are 2 x 2
% means (aloe_pair and once more), full the files as they are; the truth
% of each size as aloe_pair forms it (NaN where any of a block is unknown).
% OpenCV runs in Debian's /usr/bin/python3 (bench/sgbm_grey.py).
function pyramid_aloe(recipes, runs, only)
  if (nargin < 1)
    recipes = {{}};
  end
  if (nargin < 2)
    runs = 3;
  end
  data = '/usr/share/doc/opencv-doc/examples/data';
  [L2, R2, T2] = aloe_pair(data);
  if (isempty(L2))
    error('pyramid_aloe: the Aloe pair (opencv-doc) is not installed');
  end
  grey = @(x) round(0.2989 * x(:, :, 1) + 0.5870 * x(:, :, 2) + 0.1140 * x(:, :, 3));
  full = double(imread(fullfile(data, 'aloeGT.png')));
  full = full(:, :, 1);
  full(full == 0) = NaN;
  sizes = struct('name', {'quarter', 'half', 'full'}, ...
                 'L', {grey(halve(L2)), grey(L2), grey(double(imread(fullfile(data, 'aloeL.jpg'))))}, ...
                 'R', {grey(halve(R2)), grey(R2), grey(double(imread(fullfile(data, 'aloeR.jpg'))))}, ...
                 'T', {halve(T2) / 2, T2, full}, 'range', {[8 56], [16 111], [32 223]});
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() batch_remove_folder(folder));
  script = fullfile(fileparts(mfilename('fullpath')), 'sgbm_grey.py');
  fprintf('| Aloe | matcher | time (median) | density | bad > 1 px | bad > 2 px |\n');
  fprintf('|---|---|---|---|---|---|\n');
  if (nargin >= 3)
    if (any(strcmp(only, 'double')))
      % Twice full size: bilinear between the pixels' centres, the truth
      % doubled on 2 x 2 blocks.
      [M, N] = size(sizes(3).L);
      [x, y] = meshgrid(min(max((1:2 * N) / 2 + 0.25, 1), N), min(max((1:2 * M) / 2 + 0.25, 1), M));
      up = @(I) round(interp2(I, x, y, 'linear'));
      sizes(4) = struct('name', 'double', 'L', up(sizes(3).L), 'R', up(sizes(3).R), ...
                        'T', 2 * full(ceil((1:2 * M) / 2), ceil((1:2 * N) / 2)), 'range', [64 447]);
    end
    sizes = sizes(ismember({sizes.name}, only));
  end
  for s = 1:numel(sizes)
    z = sizes(s);
    L = uint8(z.L);
    R = uint8(z.R);
    imwrite(L, fullfile(folder, 'left.png'));
    imwrite(R, fullfile(folder, 'right.png'));
    f = fopen(fullfile(folder, 'truth.f64'), 'w');
    fwrite(f, [size(z.T) reshape(z.T', 1, [])], 'double', 0, 'ieee-le');
    fclose(f);
    f = fopen(fullfile(folder, 'range.txt'), 'w');
    fprintf(f, '%d %d\n', z.range);
    fclose(f);
    label = sprintf('%s, %d x %d, %d..%d', z.name, size(L, 2), size(L, 1), z.range);
    [status, text] = system(sprintf('/usr/bin/python3 %s %s %d', script, folder, runs));
    if (status ~= 0)
      error('pyramid_aloe: %s', text);
    end
    v = str2double(strsplit(strtrim(text), sprintf('\t')));
    fprintf('| %s | SGBM 3-way | %.0f ms | %.1f %% (%.1f %% of its columns) | %.2f %% | %.2f %% |\n', ...
            label, v(1), 100 * v(2), 100 * v(5), 100 * v(3), 100 * v(4));
    for k = 1:numel(recipes)
      stereo_match(L, R, z.range, recipes{k}{:});   % loaded, workers started
      times = [];
      for i = 1:runs
        t = tic();
        D = stereo_match(L, R, z.range, recipes{k}{:});
        times(end + 1) = toc(t);
      end
      q = mapquality(D, z.T);
      fprintf('| %s | stereo_match %s | %.0f ms | %.1f %% | %.2f %% | %.2f %% |\n', label, ...
              describe(recipes{k}), 1000 * median(times), 100 * q.density, 100 * q.bad1, 100 * q.bad2);
    end
  end
end

function h = halve(img)
  img = img(1:2 * floor(end / 2), 1:2 * floor(end / 2), :);
  h = (img(1:2:end, 1:2:end, :) + img(2:2:end, 1:2:end, :) + ...
       img(1:2:end, 2:2:end, :) + img(2:2:end, 2:2:end, :)) / 4;
end

function s = describe(options)
  if (isempty(options))
    s = '(defaults)';
    return;
  end
  s = '';
  for i = 1:2:numel(options)
    s = [s sprintf('''%s'', %s ', options{i}, mat2str(options{i + 1}))];
  end
  s = strtrim(s);
end
