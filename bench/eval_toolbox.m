function times = eval_toolbox(folder, range, calls, threads, mapfile, options)
  % EVAL_TOOLBOX  The toolbox's side of the evaluation: timed stereo_match calls on one pair.
  %
  %   TIMES = eval_toolbox(FOLDER, [DMIN DMAX], CALLS, THREADS)
  %   TIMES = eval_toolbox(FOLDER, [DMIN DMAX], CALLS, THREADS, MAPFILE)
  %   TIMES = eval_toolbox(FOLDER, [DMIN DMAX], CALLS, THREADS, MAPFILE, OPTIONS)
  %
  %   Matches FOLDER/left.png against FOLDER/right.png (8-bit grey, as
  %   eval_prepare writes them) with stereo_match's defaults (or the
  %   options of the cell OPTIONS) CALLS times,
  %   each call timed alone (tic/toc around the call, nothing else), on
  %   THREADS worker threads (STEREO_THREADS; 0: the modules' default, all
  %   cores). Prints one line, '@@times' and the seconds of each call, for
  %   bench/eval_run.py, and writes the map of the last call to MAPFILE
  %   (eval_write_map) when given. The images stay loaded between calls on
  %   the same folder, as a user's would between matches.
  persistent loaded L R
  if (~ischar(loaded) || ~strcmp(loaded, folder))
    L = imread(fullfile(folder, 'left.png'));
    R = imread(fullfile(folder, 'right.png'));
    loaded = folder;
  end
  if (threads > 0)
    setenv('STEREO_THREADS', sprintf('%d', threads));
  else
    setenv('STEREO_THREADS', '');
  end
  if (nargin < 6)
    options = {};
  end
  times = zeros(1, calls);
  for k = 1:calls
    t = tic();
    D = stereo_match(L, R, range, options{:});
    times(k) = toc(t);
  end
  fprintf('@@times%s\n', sprintf(' %.6f', times));
  if (nargin > 4 && ~isempty(mapfile))
    eval_write_map(mapfile, D);
  end
end
