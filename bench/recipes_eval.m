% stereo_match's recipes on the pairs of the evaluation set: each recipe
% (stereo_match's options) on each pair, with density, bad > 1 px and
% bad > 2 px against the truth (mapquality; density of all pixels where
% the pair has none) and the median time of RUNS calls after one warm-up
% call, all cores. Prints one Markdown row per pair and recipe, to read
% beside the OpenCV rows of bench/eval.sh's table (the same pairs, the same
% 8-bit grey pixels).
% Usage (from the repository root; OUT holds the pairs of bench/eval.sh or
% of eval_prepare):
%   octave-cli --eval "addpath build/toolbox demo bench demo/rig; eval_prepare('/tmp/pairs', [480 640; 960 1280])"
%   octave-cli --eval "addpath build/toolbox demo bench; recipes_eval('/tmp/pairs')"
%   octave-cli --eval "addpath build/toolbox demo bench; recipes_eval('/tmp/pairs', {{}, {'semiglobal', [0.1 1 8 0.2]}}, 3)"
function recipes_eval(out, recipes, runs)
  if (nargin < 2)
    recipes = {{}, {'semiglobal', [0.1 1 8 0.2]}, {'semiglobal', [0.2 2 8 0.1]}};
  end
  if (nargin < 3)
    runs = 3;
  end
  list = fopen(fullfile(out, 'pairs.txt'), 'r');
  if (list < 0)
    error('recipes_eval: no pairs.txt in %s', out);
  end
  cols = textscan(list, '%s %f %f %f %[^\n]', 'Delimiter', sprintf('\t'));
  fclose(list);
  fprintf('| pair | recipe | time (median of %d) | density | bad > 1 px | bad > 2 px |\n', runs);
  fprintf('|---|---|---|---|---|---|\n');
  for p = 1:numel(cols{1})
    folder = fullfile(out, 'pairs', cols{1}{p});
    range = [cols{2}(p) cols{3}(p)];
    L = imread(fullfile(folder, 'left.png'));
    R = imread(fullfile(folder, 'right.png'));
    truth = [];
    if (cols{4}(p) ~= 0)
      truth = eval_read_map(fullfile(folder, 'truth.f32'));
    end
    for k = 1:numel(recipes)
      options = recipes{k};
      stereo_match(L, R, range, options{:});
      times = zeros(1, runs);
      for i = 1:runs
        t = tic();
        D = stereo_match(L, R, range, options{:});
        times(i) = toc(t);
      end
      if (isempty(truth))
        scores = sprintf('%.1f %% (all pixels) |  |  ', 100 * nnz(~isnan(D)) / numel(D));
      else
        q = mapquality(D, truth);
        scores = sprintf('%.1f %% | %.2f %% | %.2f %%', 100 * q.density, 100 * q.bad1, 100 * q.bad2);
      end
      fprintf('| %s | %s | %.0f ms | %s |\n', cols{5}{p}, options_text(options), ...
              1000 * median(times), scores);
    end
  end
end
