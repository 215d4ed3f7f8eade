function recs = batch_local(index, left, right, truth, range, match, workers, threads, files, done)
  % BATCH_LOCAL  Pairs of stereo_batch on local worker processes.
  %
  %   RECS = batch_local(INDEX, LEFT, RIGHT, TRUTH, RANGE, MATCH, WORKERS, THREADS)
  %   RECS = batch_local(..., FILES)
  %   RECS = batch_local(..., FILES, DONE)
  %
  %   Runs batch_pair(INDEX(k), LEFT{k}, RIGHT{k}, TRUTH{k}, RANGE{k},
  %   {MATCH}, THREADS, JOURNAL, FILES{k}) for every k on WORKERS worker
  %   processes (Octave's parallel package, parcellfun) and returns the
  %   records (see batch_pair) as a cell in the order of INDEX: each worker
  %   saves the pairs it runs to their FILES ({} or '': none). DONE, when
  %   given, is called with each record as it arrives, in this process.
  %
  %   A worker process that dies (killed, out of memory) fails the pair it
  %   was running, whose error says how the process ended; the pairs that
  %   no worker returned run again. Where nothing comes back and no worker
  %   is known to have died with a pair, every pair left fails with the
  %   workers' error.
  %
  %   stereo_batch runs this for its local workers, and each server of a
  %   cluster runs it over the pairs it is sent: a function file of its own
  %   so that servers find it on their path.
  if (nargin < 9 || isempty(files))
    files = repmat({''}, numel(index), 1);
  end
  if (nargin < 10)
    done = [];
  end
  index = index(:);
  files = files(:);
  store = containers.Map('KeyType', 'double', 'ValueType', 'any');
  take = @(varargin) keep(store, done, varargin{:});
  % parcellfun hands each result to CumFunc in this process as it arrives.
  % Its first result it keeps to itself, so a blank job (index 0) goes
  % first. The pairs' start marks, a folder per attempt: a mark that a
  % worker of an earlier attempt writes late cannot pass for one of this
  % attempt.
  journals = tempname();
  mkdir(journals);
  cleanup = onCleanup(@() batch_remove_folder(journals));
  pending = (1:numel(index))';
  attempt = 0;
  while (~isempty(pending))
    attempt = attempt + 1;
    journal = fullfile(journals, sprintf('%d', attempt));
    mkdir(journal);
    idx = [pending(1); pending];
    try
      last = parcellfun(min(workers, numel(idx)), @batch_pair, num2cell([0; index(pending)]), ...
                        left(idx), right(idx), truth(idx), range(idx), {{match}}, {threads}, ...
                        {journal}, files(idx), 'UniformOutput', true, 'CumFunc', take);
      take(last);
      cause = 'the local workers returned no result for it';
    catch err
      cause = regexprep(err.message, '^__\w+__: ', '');
    end
    lost = pending(~arrayfun(@(i) isKey(store, i), index(pending)));
    for k = lost'
      how = worker_end(fullfile(journal, sprintf('%d', index(k))));
      if (~isempty(how))
        take(batch_failed(index(k), sprintf('stereo_batch: the worker process running this pair %s', how)));
      end
    end
    left_over = pending(~arrayfun(@(i) isKey(store, i), index(pending)));
    if (numel(left_over) == numel(pending))
      % Nothing came back and no worker is known to have died with a pair:
      % the workers themselves fail, and so would another attempt.
      for k = left_over'
        take(batch_failed(index(k), sprintf('stereo_batch: the local workers failed: %s', cause)));
      end
      left_over = [];
    end
    pending = left_over;
  end
  recs = arrayfun(@(i) store(i), index, 'UniformOutput', false);
end

function acc = keep(store, done, varargin)
  % Records kept by index, each passed on to DONE once; anything else
  % (the blank job, CumFunc's accumulator) passes.
  acc = 0;
  for k = 1:numel(varargin)
    rec = varargin{k};
    if (~(isstruct(rec) && isfield(rec, 'index') && rec.index >= 1) || isKey(store, rec.index))
      continue;
    end
    store(rec.index) = rec;
    if (~isempty(done))
      done(rec);
    end
  end
end

function how = worker_end(marker)
  % '' while the worker process that started the pair (its process id is
  % in MARKER) is alive or the pair never started, else how the process
  % ended, from the process table where the system has one (Linux).
  how = '';
  if (~exist(marker, 'file'))
    return;
  end
  pid = str2double(fileread(marker));
  if (~isfinite(pid))
    return;
  end
  stat = sprintf('/proc/%d/stat', pid);
  if (isfolder('/proc/self'))
    if (~exist(stat, 'file'))
      how = sprintf('(process %d) ended before it returned the result', pid);
      return;
    end
    text = fileread(stat);
    fields = strsplit(strtrim(text(find(text == ')', 1, 'last') + 2:end)), ' ');
    if (~strcmp(fields{1}, 'Z'))
      return;
    end
    how = sprintf('(process %d) ended before it returned the result', pid);
    if (numel(fields) >= 50)
      code = str2double(fields{50});
      if (mod(code, 128) > 0)
        how = sprintf('(process %d) was killed by signal %d before it returned the result', ...
                      pid, mod(code, 128));
      else
        how = sprintf('(process %d) exited with status %d before it returned the result', ...
                      pid, floor(code / 256));
      end
    end
  elseif (kill(pid, 0) ~= 0)
    how = sprintf('(process %d) ended before it returned the result', pid);
  end
end
