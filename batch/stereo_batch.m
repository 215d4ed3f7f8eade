function out = stereo_batch(pairs, range, varargin)
  % STEREO_BATCH  Match many image pairs: one after the other, on local worker
  % processes, or on a cluster.
  %
  %   OUT = stereo_batch(PAIRS, RANGE)
  %   OUT = stereo_batch(PAIRS, RANGE, OPTIONS)
  %   OUT = stereo_batch(PAIRS, RANGE, 'NAME', VALUE, ...)
  %
  %   Every pair goes through stereo_match(I1, I2, RANGE, ...) in a process
  %   of its own choosing: this one (the default), one of N local worker
  %   processes (Octave's parallel package, parcellfun) or a server of a
  %   cluster (pconnect, netcellfun). The maps are those of a serial run
  %   whatever the split. A pair that fails (a file that cannot be read, a
  %   pair of two sizes) stops only itself: its error text is kept and the
  %   other pairs go on.
  %
  %   Inputs
  %     PAIRS    an N x 2 cell of image file names {LEFT1, RIGHT1; LEFT2,
  %              RIGHT2; ...}, or an N-element struct array with fields left
  %              and right (file names) and, optionally, truth: the pair's
  %              ground-truth disparities, a matrix of the image's size (NaN
  %              where unknown) or an image file of disparities in pixels
  %              (0 where unknown, as Middlebury's and OpenCV's aloeGT.png).
  %     RANGE    [DMIN DMAX], integers, DMIN <= DMAX: the disparities tried.
  %     OPTIONS  a struct or name-value pairs; stereo_batch's own are
  %       'workers', N      N local worker processes (default 1: the pairs
  %                         run in this process, one after the other).
  %       'cluster', CONNS  the connections that pconnect returned: the
  %                         pairs run on the cluster's servers (netcellfun),
  %                         each server using its own local processes.
  %       'output', FOLDER  each pair's result is saved as soon as it is
  %                         done, to FOLDER/<i>_<left file's name>.mat (the
  %                         fields of OUT(i) and the two file names), so
  %                         that a batch that stops loses nothing done.
  %                         FOLDER is created when missing.
  %       'verbose'         alone, or with true or false: a progress line
  %                         each time pairs are done, for instance
  %                         "stereo_batch: 3 of 6 pairs done (1 failed),
  %                         2.10 pairs/s, 1 s left".
  %              Every other name-value pair goes to stereo_match as it
  %              stands ('mask', 'count', 'select', ...; its own 'verbose'
  %              is not passed on: workers print nothing), checked
  %              before the first pair runs.
  %
  %   Output
  %     OUT      N x 1 struct array, OUT(i) for pair i, with fields
  %       D, C     stereo_match's disparity and score maps ([] when the
  %                pair failed).
  %       time     seconds the pair took in its process (reading and
  %                matching).
  %       error    '' or the text of the error that stopped the pair.
  %       density  with truth: the share of the pixels of known truth
  %                that were matched (NaN for a pair without truth).
  %       bad1     with truth: the share of those matched pixels more than
  %                1 pixel off the truth.
  %     density and bad1 are there when at least one pair has truth.
  %
  %   Workers and threads
  %     Each of W local workers sets STEREO_THREADS to floor(cores / W)
  %     (cores: nproc), so that workers times threads never exceeds the
  %     cores; W is at most the cores and the pairs. On a cluster each
  %     server's processes share its cores the same way: the server runs
  %     as many local processes as network_set's 'nlocaljobs' says (by
  %     default one per core, with one thread each). The serial run leaves
  %     STEREO_THREADS as it is.
  %     Without Octave's parallel package the pairs run one after the
  %     other in this process, and stereo_batch says so once. In MATLAB,
  %     run parfor over the pairs instead (see the user guide).
  %
  %   A cluster's servers need the toolbox on their own path (for
  %   instance OCTAVE_PATH set when octave-pserver starts); this process
  %   reads the images and sends them, so the servers need not see the
  %   files. Volumes never cross processes: only images, options and maps
  %   travel. A volume handle taken to another process is refused there
  %   like any stale handle; cubedump turns a volume's content into data
  %   that can travel.
  %
  %   Errors (identifiers)
  %     stereo:stereo_batch:pairs    PAIRS is not as described
  %     stereo:stereo_batch:range    RANGE is not two integers in order
  %     stereo:stereo_batch:options  an option name that is not text, a
  %                                  name without a value, both 'workers'
  %                                  and 'cluster', or an option that
  %                                  stereo_match refuses
  %     stereo:stereo_batch:workers  N is not a positive integer
  %     stereo:stereo_batch:cluster  CONNS is not a pconnect result with a
  %                                  server, or the cluster failed
  %     stereo:stereo_batch:output   FOLDER is not text or cannot be made
  %
  %   Example
  %     addpath build/toolbox demo
  %     folder = tempname(); mkdir(folder);
  %     pairs = cell(4, 2);
  %     for i = 1:4
  %       [L, R] = make_stereo_pair(120, 160, i);
  %       pairs(i, :) = {fullfile(folder, sprintf('%d_left.png', i)), ...
  %                      fullfile(folder, sprintf('%d_right.png', i))};
  %       imwrite(uint8(L), pairs{i, 1}); imwrite(uint8(R), pairs{i, 2});
  %     end
  %     out = stereo_batch(pairs, [0 63], 'workers', 2, 'verbose');
  %     matched = arrayfun(@(o) mean(~isnan(o.D(:))), out)'
  %
  %   See also stereo_match, cubedump, parcellfun, netcellfun, pconnect.
  persistent told_serial;
  if (nargin < 2)
    error('stereo:stereo_batch:nargin', 'stereo_batch: needs the pairs and the disparity range');
  end
  list = check_pairs(pairs);
  check_range(range);
  [opts, match] = check_options(varargin);
  check_match_options(range, match);
  n = numel(list.left);
  truth = any(~cellfun(@isempty, list.truth));

  engine = 'serial';
  if (~isempty(opts.cluster))
    engine = 'cluster';
  elseif (opts.workers > 1 && n > 1)
    if (parallel_available())
      engine = 'local';
    elseif (isempty(told_serial))
      told_serial = true;
      warning('stereo:stereo_batch:serial', ...
              'stereo_batch: the parallel package is not available: the pairs run one after the other in this process');
    end
  end

  ctx = struct('n', n, 'output', opts.output, 'verbose', opts.verbose, 'start', tic(), ...
               'left', {list.left}, 'right', {list.right});
  switch (engine)
    case 'serial'
      acc = collected();
      for i = 1:n
        acc = collect(acc, batch_pair(i, list.left{i}, list.right{i}, list.truth{i}, range, ...
                                      match, 0), ctx);
      end
    case 'local'
      workers = min([opts.workers, n, cores()]);
      threads = {max(1, floor(cores() / workers))};
      % parcellfun hands each result to CumFunc in this process as soon as
      % it arrives: the output and progress of every pair as it is done.
      acc = parcellfun(workers, @batch_pair, num2cell((1:n)'), list.left, list.right, ...
                       list.truth, {range}, {match}, threads, 'UniformOutput', true, ...
                       'CumFunc', @(acc, rec) collect(acc, rec, ctx));
      if (~is_collected(acc))   % a single result never reaches CumFunc
        acc = collect(collected(), acc, ctx);
      end
    case 'cluster'
      acc = run_cluster(opts.cluster, list, range, match, ctx);
  end
  out = results(acc, n, truth);
end

function list = check_pairs(pairs)
  id = 'stereo:stereo_batch:pairs';
  message = 'stereo_batch: PAIRS must be an N x 2 cell of image file names or a struct array with fields left and right (and truth)';
  if (iscell(pairs) && ndims(pairs) == 2 && (size(pairs, 2) == 2 || isempty(pairs)))
    pairs = reshape(pairs, [], 2);
    list = struct('left', {pairs(:, 1)}, 'right', {pairs(:, 2)}, 'truth', {cell(size(pairs, 1), 1)});
  elseif (isstruct(pairs) && all(isfield(pairs, {'left', 'right'})))
    list = struct('left', {{pairs.left}'}, 'right', {{pairs.right}'}, ...
                  'truth', {cell(numel(pairs), 1)});
    if (isfield(pairs, 'truth'))
      list.truth = {pairs.truth}';
    end
  else
    error(id, message);
  end
  names = [list.left; list.right];
  if (~all(cellfun(@(s) ischar(s) && size(s, 1) == 1, names)))
    error(id, message);
  end
  good_truth = @(t) isempty(t) || ischar(t) && size(t, 1) == 1 ...
                    || isnumeric(t) && isreal(t) && ndims(t) == 2;
  if (~all(cellfun(good_truth, list.truth)))
    error(id, 'stereo_batch: a truth must be a file name or a real matrix of disparities');
  end
end

function check_range(range)
  if (~(isnumeric(range) && isreal(range) && numel(range) == 2 && all(isfinite(range)) ...
         && all(range == fix(range)) && range(1) <= range(2)))
    error('stereo:stereo_batch:range', 'stereo_batch: RANGE must be [DMIN DMAX], integers, DMIN <= DMAX');
  end
end

function [opts, match] = check_options(args)
  % stereo_batch's own options apart, the rest as name-value pairs for
  % stereo_match.
  id = 'stereo:stereo_batch:options';
  if (numel(args) == 1 && isstruct(args{1}))
    if (~isscalar(args{1}))
      error(id, 'stereo_batch: an OPTIONS struct must be scalar');
    end
    args = [fieldnames(args{1})'; struct2cell(args{1})'];
    args = args(:)';
  end
  opts = struct('workers', 1, 'cluster', [], 'output', '', 'verbose', false);
  match = {};
  k = 1;
  while (k <= numel(args))
    name = args{k};
    if (~(ischar(name) && size(name, 1) == 1))
      error(id, 'stereo_batch: option names must be text');
    end
    if (strcmpi(name, 'verbose') && (k == numel(args) || ischar(args{k + 1})))
      opts.verbose = true;
      k = k + 1;
      continue;
    end
    if (k == numel(args))
      error(id, 'stereo_batch: option "%s" has no value', name);
    end
    value = args{k + 1};
    switch (lower(name))
      case 'workers'
        if (~(isnumeric(value) && isreal(value) && isscalar(value) && value >= 1 ...
               && value == fix(value)))
          error('stereo:stereo_batch:workers', 'stereo_batch: WORKERS must be a positive integer');
        end
        opts.workers = double(value);
      case 'cluster'
        if (~(isa(value, 'pconnections') && has_server(value)))
          error('stereo:stereo_batch:cluster', ...
                'stereo_batch: CLUSTER must be the connections of pconnect, with at least one server');
        end
        opts.cluster = value;
      case 'output'
        if (~(ischar(value) && size(value, 1) == 1))
          error('stereo:stereo_batch:output', 'stereo_batch: OUTPUT must be a folder name');
        end
        if (~isfolder(value))
          [made, why] = mkdir(value);
          if (~made)
            error('stereo:stereo_batch:output', 'stereo_batch: cannot make the folder "%s": %s', ...
                  value, why);
          end
        end
        opts.output = value;
      case 'verbose'
        if (~((islogical(value) || isnumeric(value)) && isscalar(value)))
          error(id, 'stereo_batch: VERBOSE must be true or false');
        end
        opts.verbose = logical(value);
      otherwise
        match(end + 1:end + 2) = {name, value};
    end
    k = k + 2;
  end
  if (~isempty(opts.cluster) && opts.workers > 1)
    error(id, 'stereo_batch: give either WORKERS or CLUSTER, not both');
  end
end

function check_match_options(range, match)
  % stereo_match's own options, checked once on a small blank pair here
  % rather than refused by every pair.
  if (isempty(match))
    return;
  end
  try
    evalc('stereo_match(zeros(8), zeros(8), range, match{:});');
  catch err
    if (strncmp(err.identifier, 'stereo:stereo_match:', 20))
      error('stereo:stereo_batch:options', 'stereo_batch: %s', err.message);
    end
  end
end

function yes = has_server(conns)
  info = network_get_info(conns);
  yes = any(~[info.local_machine]);
end

function n = cores()
  % The cores this process may use (its affinity mask, as nproc says).
  if (exist('nproc'))
    n = nproc();
  else
    n = feature('numcores');
  end
end

function yes = parallel_available()
  yes = exist('parcellfun') == 2;
  if (~yes)
    try
      pkg('load', 'parallel');
      yes = exist('parcellfun') == 2;
    catch
      yes = false;
    end
  end
end

function acc = run_cluster(conns, list, range, match, ctx)
  % Rounds of one chunk per server (netcellfun gives each server as many
  % pairs as it runs local processes), so that every round's maps are saved
  % and counted before the next starts. The images are read here and sent.
  info = network_get_info(conns);
  info = info(~[info.local_machine]);
  local_jobs = [info.nlocaljobs];
  local_jobs(local_jobs == 0) = [info(local_jobs == 0).nproc];
  % A server's threads per process, keyed by its core count: where servers
  % of one core count differ, the smaller share, so none is oversubscribed.
  core_counts = unique([info.nproc]);
  shares = arrayfun(@(c) min(max(1, floor(c ./ local_jobs([info.nproc] == c)))), core_counts);
  threads = {[core_counts; shares]};
  round_size = sum(local_jobs);
  acc = collected();
  n = numel(list.left);
  for first = 1:round_size:n
    idx = (first:min(first + round_size - 1, n))';
    images = cell(numel(idx), 3);
    sent = true(numel(idx), 1);
    for k = 1:numel(idx)
      i = idx(k);
      try
        images(k, :) = {batch_image(list.left{i}), batch_image(list.right{i}), ...
                        batch_image(list.truth{i}, 'truth')};
      catch
        % Run here instead: it fails the same way and makes the pair's record.
        sent(k) = false;
        acc = collect(acc, batch_pair(i, list.left{i}, list.right{i}, list.truth{i}, range, ...
                                      match, 0), ctx);
      end
    end
    if (~any(sent))
      continue;
    end
    try
      recs = netcellfun(conns, @batch_pair, num2cell(idx(sent)), images(sent, 1), ...
                        images(sent, 2), images(sent, 3), {range}, {match}, threads, ...
                        'UniformOutput', false);
    catch err
      error('stereo:stereo_batch:cluster', ...
            'stereo_batch: the cluster failed after %d of %d pairs (%s); every server needs the toolbox on its path', ...
            numel(acc.recs), n, err.message);
    end
    for k = 1:numel(recs)
      acc = collect(acc, recs{k}, ctx);
    end
  end
end

function acc = collected()
  acc = struct('recs', {{}}, 'failed', 0);
end

function yes = is_collected(acc)
  yes = isstruct(acc) && isfield(acc, 'recs');
end

function acc = collect(acc, rec, ctx)
  % One pair done: saved when an output folder is given, counted, and the
  % progress printed. parcellfun hands its first result over as it stands.
  if (~is_collected(acc))
    acc = collect(collected(), acc, ctx);
  end
  if (~isempty(ctx.output))
    rec = save_pair(rec, ctx);
  end
  acc.recs{end + 1} = rec;
  acc.failed = acc.failed + ~isempty(rec.error);
  if (ctx.verbose)
    done = numel(acc.recs);
    elapsed = toc(ctx.start);
    rate = done / max(elapsed, eps);
    fprintf('stereo_batch: %d of %d pairs done (%d failed), %.2f pairs/s, %.0f s left\n', ...
           done, ctx.n, acc.failed, rate, (ctx.n - done) / rate);
    if (exist('OCTAVE_VERSION', 'builtin'))
      fflush(stdout);
    end
  end
end

function rec = save_pair(rec, ctx)
  % Written under a temporary name and renamed, so that a batch stopped
  % while saving leaves no half-written result.
  i = rec.index;
  [~, name] = fileparts(ctx.left{i});
  file = fullfile(ctx.output, sprintf('%0*d_%s.mat', max(4, numel(num2str(ctx.n))), i, name));
  saved = rmfield(rec, 'index');
  saved.left = ctx.left{i};
  saved.right = ctx.right{i};
  try
    save([file '.part'], '-struct', 'saved', '-v7');
    [ok, why] = movefile([file '.part'], file);
    if (~ok)
      error(why);
    end
  catch err
    rec.error = strtrim(sprintf('%s (stereo_batch: cannot save "%s": %s)', rec.error, file, err.message));
  end
end

function out = results(acc, n, truth)
  fields = {'D', 'C', 'time', 'error'};
  if (truth)
    fields(end + 1:end + 2) = {'density', 'bad1'};
  end
  out = cell2struct(cell(numel(fields), n), fields, 1);
  for k = 1:numel(acc.recs)
    rec = acc.recs{k};
    for f = fields
      out(rec.index).(f{1}) = rec.(f{1});
    end
  end
  out = reshape(out, n, 1);
end
