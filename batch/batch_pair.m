function rec = batch_pair(index, left, right, truth, range, options, threads, journal, file)
  % BATCH_PAIR  One pair of stereo_batch, in whichever process runs it.
  %
  %   REC = batch_pair(INDEX, LEFT, RIGHT, TRUTH, RANGE, OPTIONS, THREADS)
  %   REC = batch_pair(INDEX, LEFT, RIGHT, TRUTH, RANGE, OPTIONS, THREADS, JOURNAL)
  %   REC = batch_pair(INDEX, LEFT, RIGHT, TRUTH, RANGE, OPTIONS, THREADS, JOURNAL, FILE)
  %   REC = batch_pair(0)
  %
  %   Matches LEFT with RIGHT (file names or images) by stereo_match(LEFT,
  %   RIGHT, RANGE, OPTIONS{:}) and, with a TRUTH (file name or matrix, see
  %   stereo_batch), measures the map against it. Any error stops only this
  %   pair: REC.error holds its text and D and C are empty. REC has fields
  %   index, D, C, time (seconds), error, density and bad1 (NaN without
  %   truth). INDEX 0 is a blank job: REC at once, as for a pair not run.
  %
  %   THREADS is the STEREO_THREADS of the call: 0 leaves it as it is, a
  %   positive number sets it, and a 2-row matrix [CORES; THREADS] picks the
  %   column of this machine's core count (1 thread when none matches)
  %   unless this process has STEREO_THREADS set. The variable is restored
  %   afterwards: worker processes outlive the batch.
  %
  %   With a FILE (LEFT and RIGHT then file names), the record is saved
  %   there by batch_save before it is returned: REC.saved is then true.
  %
  %   With a JOURNAL folder the pair first writes this process's id to the
  %   file JOURNAL/<INDEX>, so that stereo_batch can tell, when a worker
  %   process dies, which pair it was running, and removes the file once
  %   the record is made: a worker that dies after that, its record not yet
  %   received, leaves the pair to run again rather than to fail.
  %
  %   This is a function file of its own so that worker processes and
  %   cluster servers find it on their path.
  start = tic();
  rec = struct('index', index, 'D', [], 'C', [], 'time', 0, 'error', '', ...
               'density', NaN, 'bad1', NaN);
  if (index < 1)
    return;
  end
  if (nargin > 7 && ~isempty(journal))
    mark_start(fullfile(journal, sprintf('%d', index)));
  end
  saved = getenv('STEREO_THREADS');
  n = thread_count(threads, saved);
  if (n > 0)
    setenv('STEREO_THREADS', sprintf('%d', n));
  end
  try
    I1 = batch_image(left);
    I2 = batch_image(right);
    T = batch_image(truth, 'truth');
    if (~isempty(T) && ~isequal(size(T), [size(I1, 1) size(I1, 2)]))
      error('stereo_batch: the truth is %d x %d, the left image %d x %d', ...
            size(T, 1), size(T, 2), size(I1, 1), size(I1, 2));
    end
    [rec.D, rec.C] = stereo_match(I1, I2, range, options{:});
    if (~isempty(T))
      q = mapquality(rec.D, T);
      rec.density = q.density;
      rec.bad1 = q.bad1;
    end
  catch err
    rec.D = [];
    rec.C = [];
    rec.error = err.message;
  end
  if (n > 0)
    if (isempty(saved) && exist('unsetenv'))
      unsetenv('STEREO_THREADS');
    else
      setenv('STEREO_THREADS', saved);
    end
  end
  rec.time = toc(start);
  if (nargin > 8 && ~isempty(file))
    rec = batch_save(rec, file, left, right);
  end
  if (nargin > 7 && ~isempty(journal))
    delete(fullfile(journal, sprintf('%d', index)));
  end
end

function n = thread_count(threads, current)
  if (size(threads, 1) == 2)
    n = 0;
    if (~isempty(current))
      return;
    end
    if (exist('nproc'))
      here = nproc();
    else
      here = feature('numcores');
    end
    n = threads(2, threads(1, :) == here);
    if (isempty(n))
      n = 1;
    end
  else
    n = threads;
  end
end

function mark_start(file)
  if (exist('getpid'))
    pid = getpid();
  else
    pid = feature('getpid');
  end
  fid = fopen(file, 'w');
  if (fid >= 0)
    fprintf(fid, '%d', pid);
    fclose(fid);
  end
end
