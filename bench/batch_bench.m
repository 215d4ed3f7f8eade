function results = batch_bench(count, shape, rounds, workers)
  % BATCH_BENCH  Pairs per second of stereo_batch against its local workers,
  % beside as many independent single-threaded processes.
  %
  %   batch_bench()
  %   batch_bench(COUNT, [ROWS COLS], ROUNDS, WORKERS)
  %   RESULTS = batch_bench(...)
  %
  %   Writes COUNT generated pairs (default 45; make_stereo_pair with seeds
  %   1 ... COUNT, default 480 x 640, disparities 0 ... 63) as PNG files to
  %   a temporary folder and, in each of ROUNDS rounds (default 2), times:
  %     - stereo_batch(PAIRS, [0 63], 'workers', W, 'threads', 1) for each W
  %       of WORKERS (default 1, 2, 4, 8 and 15, at most the cores): W
  %       single-threaded worker processes (W = 1: this process, serially);
  %     - the same at the most workers with an output folder (each result
  %       saved, read back and renamed);
  %     - P independent processes started together, P the most workers:
  %       each an octave-cli with STEREO_THREADS=1 that runs stereo_match
  %       over its share of the pairs (batch_share), timed from the start of
  %       the first process to the end of the last, Octave's start included.
  %   The rounds alternate all of these, so that the machine's drift
  %   touches each alike; the table gives the median of the rounds, and
  %   the median of the rounds' ratios to the independent processes' pairs
  %   per second. The
  %   batches' worker processes are started before the timing by a first
  %   batch at the most workers (printed apart): later batches of a
  %   session reuse them. Every batch's maps are checked against the first
  %   serial run's.
  %
  %   The toolbox and demo/ must be on the path, and Octave's parallel
  %   package installed. bench/batch_bench.sh runs this with the load and
  %   the commit.
  if (nargin < 1 || isempty(count))
    count = 45;
  end
  if (nargin < 2 || isempty(shape))
    shape = [480 640];
  end
  if (nargin < 3 || isempty(rounds))
    rounds = 2;
  end
  cores = core_count();
  if (nargin < 4 || isempty(workers))
    workers = [1 2 4 8 15];
  end
  workers = unique(min(workers, cores));
  pkg('load', 'parallel');
  range = [0 63];
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() batch_remove_folder(folder));
  pairs = write_pairs(folder, count, shape);
  fprintf('Machine: %d cores (nproc); %d pairs of %d x %d, disparities %d ... %d; %d rounds\n', ...
          cores, count, shape(1), shape(2), range(1), range(2), rounds);

  most = max(workers);
  t = tic();
  stereo_batch(pairs(1:min(count, most), :), range, 'workers', most, 'threads', 1);
  fprintf('Start of %d worker processes and a first batch of %d pairs: %.2f s\n', ...
          most, min(count, most), toc(t));

  % Columns: each W without output, the most workers with output, the
  % independent processes.
  labels = [arrayfun(@(w) sprintf('stereo_batch, %d workers', w), workers, 'UniformOutput', false), ...
            {sprintf('stereo_batch, %d workers, output folder', most), ...
             sprintf('%d independent processes', most)}];
  seconds = zeros(rounds, numel(labels));
  reference = [];
  for r = 1:rounds
    for k = 1:numel(workers)
      [seconds(r, k), reference] = timed_batch(pairs, range, {'workers', workers(k)}, reference);
    end
    out_dir = fullfile(folder, sprintf('out%d', r));
    seconds(r, end - 1) = timed_batch(pairs, range, {'workers', most, 'output', out_dir}, reference);
    batch_remove_folder(out_dir);
    seconds(r, end) = independent(folder, most);
  end

  rate = count ./ median(seconds, 1);
  % Each round's pairs/s over its independent processes', the median of
  % the rounds: the drift of a shared machine touches both sides alike.
  share = median(seconds(:, end) ./ seconds, 1);
  fprintf('\n| run | processes x threads | median s | pairs/s | of the independent processes'' (median of the rounds'' ratios) | rounds (s) |\n');
  fprintf('|---|---:|---:|---:|---:|---|\n');
  procs = [workers, most, most];
  for k = 1:numel(labels)
    fprintf('| %s | %d x 1 | %.2f | %.2f | %.2f | %s |\n', labels{k}, procs(k), median(seconds(:, k)), ...
            rate(k), share(k), strjoin(arrayfun(@(x) sprintf('%.2f', x), seconds(:, k)', ...
            'UniformOutput', false), ' / '));
  end
  fprintf('All maps identical to the serial run''s.\n');
  results = struct('labels', {labels}, 'seconds', seconds, 'pairs_per_second', rate, 'share', share);
end

function pairs = write_pairs(folder, count, shape)
  pairs = cell(count, 2);
  scale = @(x) uint8(min(max(x, 0), 255));
  for i = 1:count
    [L, R] = make_stereo_pair(shape(1), shape(2), i);
    pairs(i, :) = {fullfile(folder, sprintf('%d_left.png', i)), ...
                   fullfile(folder, sprintf('%d_right.png', i))};
    imwrite(scale(L), pairs{i, 1});
    imwrite(scale(R), pairs{i, 2});
  end
  save(fullfile(folder, 'pairs.mat'), 'pairs');
end

function [s, reference] = timed_batch(pairs, range, options, reference)
  t = tic();
  out = stereo_batch(pairs, range, 'threads', 1, options{:});
  s = toc(t);
  failed = find(~cellfun(@isempty, {out.error}), 1);
  if (~isempty(failed))
    error('batch_bench: pair %d failed: %s', failed, out(failed).error);
  end
  if (isempty(reference))
    reference = {out.D};
  elseif (~isequaln({out.D}, reference))
    error('batch_bench: %s gave other maps than the serial run', strjoin(cellfun(@num2str, options, ...
          'UniformOutput', false), ' '));
  end
end

function s = independent(folder, processes)
  % PROCESSES octave-cli processes started together, each matching its
  % share of the pairs on one thread; seconds from the start to the end of
  % the last.
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  paths = sprintf('addpath(''%s''); addpath(''%s''); addpath(''%s'');', ...
                  fileparts(which('stereo_match')), fileparts(which('make_stereo_pair')), ...
                  fileparts(mfilename('fullpath')));
  starts = cell(1, processes);
  for p = 1:processes
    starts{p} = sprintf('STEREO_THREADS=1 "%s" --no-gui --norc --no-history --quiet --eval "%s batch_share(''%s'', %d, %d)" &', ...
                        octave, paths, fullfile(folder, 'pairs.mat'), p, processes);
  end
  t = tic();
  status = system([strjoin(starts, ' ') ' wait']);
  s = toc(t);
  if (status ~= 0)
    error('batch_bench: the independent processes failed');
  end
end
