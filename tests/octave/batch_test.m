% stereo_batch: serially and on two local workers, with the same maps; a
% failing pair stops only itself; results saved as they are done; progress;
% the argument checks; no parallel package; a volume handle in a worker is
% refused, a volume's content crosses as cubedump's data.

%!function folder = stand_in_quality()
%!  % A folder on the path whose mapquality stands in for the toolbox's, here
%!  % and in the workers (they take this process's path): with a truth whose
%!  % first element is -1 the pair's process kills itself (SIGKILL), as a
%!  % fault or the out-of-memory killer would end it; otherwise the density
%!  % is the STEREO_THREADS the pair ran with.
%!  folder = tempname();
%!  mkdir(folder);
%!  fid = fopen(fullfile(folder, 'mapquality.m'), 'w');
%!  fprintf(fid, ['function q = mapquality(D, T)\n' ...
%!                '  if (T(1) == -1)\n    kill(getpid(), 9);\n    pause(10);\n  end\n' ...
%!                '  q = struct(''density'', str2double(getenv(''STEREO_THREADS'')), ''bad1'', 0);\n' ...
%!                'end\n']);
%!  fclose(fid);
%!  addpath(folder);
%! end

%!function remove_folders(varargin)
%!  % Takes the folders off the path and removes them.
%!  for k = 1:numel(varargin)
%!    if (~isempty(strfind([pathsep() path() pathsep()], [pathsep() varargin{k} pathsep()])))
%!      rmpath(varargin{k});
%!    end
%!    if (isfolder(varargin{k}))
%!      remove_folder(varargin{k});
%!    end
%!  end
%! end

%!function leave_folder(back, folder)
%!  cd(back);
%!  remove_folders(folder);
%! end

%!function unmount(disk)
%!  system(sprintf('umount %s', disk));
%!  rmdir(disk);
%! end

%!shared pairs, folder, serial, range
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(6, 3);
%! range = [0 31];
%! serial = stereo_batch(pairs, range);

%!test  % serially: each pair's maps are stereo_match's own; the bad file fails alone
%! assert(size(serial), [6 1]);
%! assert(fieldnames(serial)', {'D', 'C', 'time', 'error'});
%! for i = [1 2 4 5 6]
%!   [D, C] = stereo_match(imread(pairs{i, 1}), imread(pairs{i, 2}), range);
%!   assert(isequaln(serial(i).D, D) && isequaln(serial(i).C, C), sprintf('pair %d', i));
%!   assert(serial(i).error, '');
%!   assert(serial(i).time > 0);
%! end
%! assert(any(~isnan(serial(1).D(:))));
%! assert(isempty(serial(3).D) && isempty(serial(3).C));
%! assert(~isempty(strfind(serial(3).error, '3_left.png')), serial(3).error);

%!test  % two local workers: the same maps, saved as each pair is done, with progress
%! out_dir = tempname();
%! text = evalc('local = stereo_batch(pairs, range, ''workers'', 2, ''output'', out_dir, ''verbose'');');
%! assert(isequaln({local.D}, {serial.D}) && isequaln({local.C}, {serial.C}));
%! assert({local.error}, {serial.error});
%! lines = strsplit(strtrim(text), sprintf('\n'));
%! assert(numel(lines), 6);
%! for k = 1:6
%!   pattern = sprintf('^stereo_batch: %d of 6 pairs done \\([01] failed\\), [0-9.]+ pairs/s, [0-9]+ s elapsed, [0-9]+ s left$', k);
%!   assert(~isempty(regexp(lines{k}, pattern, 'once')), lines{k});
%! end
%! assert(~isempty(regexp(lines{end}, '\(1 failed\).* 0 s left$', 'once')), lines{end});
%! files = dir(fullfile(out_dir, '*.mat'));
%! assert({files.name}, arrayfun(@(i) sprintf('%04d_%d_left.mat', i, i), 1:6, 'UniformOutput', false));
%! for i = 1:6
%!   saved = load(fullfile(out_dir, files(i).name));
%!   assert(isequaln(saved.D, serial(i).D) && isequaln(saved.C, serial(i).C));
%!   assert(saved.error, serial(i).error);
%!   assert({saved.left, saved.right}, pairs(i, :));
%! end
%! assert(isempty(dir(fullfile(out_dir, '*.part'))));
%! remove_folder(out_dir);

%!test  % more workers than pairs or cores, and one pair: still the serial maps
%! many = stereo_batch(pairs(1:2, :), range, struct('workers', 64));
%! assert(isequaln({many.D}, {serial(1:2).D}));
%! one = stereo_batch(pairs(2, :), range, 'workers', 2);
%! assert(isequaln(one.D, serial(2).D));

%!test  % truth as a struct field: density and bad1 per pair, NaN without truth
%! D = serial(1).D;
%! T = D;
%! T(1:2:end, :) = NaN;                  % unknown truth is not counted
%! list = struct('left', pairs([1 1 1 2 4], 1), 'right', pairs([1 1 1 2 4], 2), ...
%!               'truth', {T; D + 2; D + 0.5; []; ones(3)});
%! out = stereo_batch(list, range, 'workers', 2);
%! assert(fieldnames(out)', {'D', 'C', 'time', 'error', 'density', 'bad1'});
%! known = ~isnan(T);
%! assert(out(1).density, nnz(known & ~isnan(D)) / nnz(known), eps);
%! assert([out(1).bad1 out(2).bad1 out(3).bad1], [0 1 0]);
%! assert(isnan(out(4).density) && isnan(out(4).bad1) && isequaln(out(4).D, serial(2).D));
%! assert(isempty(out(5).D) && ~isempty(strfind(out(5).error, 'truth is 3 x 3')), out(5).error);

%!test  % a truth file: disparities in pixels, 0 where unknown
%! T = serial(1).D;
%! T(isnan(T)) = 0;
%! truth_file = [tempname() '.png'];
%! imwrite(uint8(round(T)), truth_file);
%! out = stereo_batch(struct('left', pairs{1, 1}, 'right', pairs{1, 2}, 'truth', truth_file), range);
%! delete(truth_file);
%! assert(out.density, 1);
%! assert(out.bad1, 0);

%!test  % no pairs
%! out = stereo_batch(cell(0, 2), range, 'workers', 2);
%! assert(size(out), [0 1]);

%!test  % the arguments, checked before any pair runs
%! cases = {
%!   {},                                              'nargin'
%!   {pairs},                                         'nargin'
%!   {{'a.png'; 'b.png'}, [0 3]},                     'pairs'
%!   {{'a.png', 'b.png', 'c.png'}, [0 3]},            'pairs'
%!   {{'a.png', 5}, [0 3]},                           'pairs'
%!   {['ab'; 'cd'], [0 3]},                           'pairs'
%!   {struct('left', 'a.png'), [0 3]},                'pairs'
%!   {struct('left', 'a', 'right', 'b', 'truth', {{1}}), [0 3]}, 'pairs'
%!   {pairs, [5 1]},                                  'range'
%!   {pairs, [0 2.5]},                                'range'
%!   {pairs, 3},                                      'range'
%!   {pairs, [0 NaN]},                                'range'
%!   {pairs, range, 'workers'},                       'options'
%!   {pairs, range, 5, 2},                            'options'
%!   {pairs, range, struct('workers', {1, 2})},       'options'
%!   {pairs, range, 'output'},                        'options'
%!   {pairs, range, 'no_such_option', 1},             'options'
%!   {pairs, range, 'mask', 4},                       'options'
%!   {pairs, range, 'workers', 2, 'cluster', 1},      'cluster'
%!   {pairs, range, 'verbose', [1 1]},                'options'
%!   {pairs, range, 'workers', 0},                    'workers'
%!   {pairs, range, 'workers', 1.5},                  'workers'
%!   {pairs, range, 'workers', '2'},                  'workers'
%!   {pairs, range, 'cluster', 7},                    'cluster'
%!   {pairs, range, 'output', 5},                     'output'
%!   {pairs, range, 'output', fullfile(pairs{1, 1}, 'x')}, 'output'
%!   % what every pair would refuse, refused once before the first
%!   {pairs, range, 'verbose', NaN},                  'options'
%!   {pairs, range, 'select', 99},                    'options'
%!   {pairs, range, 'select', -1},                    'options'
%!   {pairs, range, 'select', 1.5},                   'options'
%!   {pairs, range, 'select', [3 1e300 5 0.9]},       'options'
%!   {pairs, [-1e9 1e9]},                             'range'
%!   {pairs, [-1e9 1e9], 'mask', 5},                  'range'
%!   {pairs, range, 'threads', 0},                    'threads'
%!   {pairs, range, 'threads', 2.5},                  'threads'
%!   {pairs, range, 'threads', '2'},                  'threads'
%!   {struct('left', 'a', 'right', 'b', 'range', [5 1]), [0 3]},   'range'
%!   {struct('left', 'a', 'right', 'b', 'range', [0 1e9]), [0 3]}, 'range'
%!   {struct('left', 'a', 'right', 'b', 'range', 'ab'), [0 3]},    'range'
%! };
%! for k = 1:size(cases, 1)
%!   expect_error_id(@() stereo_batch(cases{k, 1}{:}), ['stereo:stereo_batch:' cases{k, 2}]);
%! end
%! % a refused batch makes no output folder
%! out_dir = tempname();
%! expect_error_id(@() stereo_batch(pairs, range, 'output', out_dir, 'select', 99), ...
%!                 'stereo:stereo_batch:options');
%! assert(~exist(out_dir, 'file'));

%!test  % a range per pair where the struct form gives one, RANGE elsewhere
%! list = struct('left', pairs([1 2 4], 1), 'right', pairs([1 2 4], 2), ...
%!               'range', {[0 15]; []; [2 20]});
%! own = {[0 15], range, [2 20]};
%! for engine = {{}, {'workers', 2}}
%!   out = stereo_batch(list, range, engine{1}{:});
%!   for k = 1:3
%!     D = stereo_match(imread(list(k).left), imread(list(k).right), own{k});
%!     assert(isequaln(out(k).D, D), sprintf('pair %d', k));
%!   end
%! end
%! assert(~isequaln(out(1).D, serial(1).D));

%!test  % each worker's threads: 'threads', else STEREO_THREADS where set, else a share of the cores
%! hook = stand_in_quality();
%! cleanup = onCleanup(@() remove_folders(hook));
%! saved = getenv('STEREO_THREADS');
%! cores = 1;
%! if (exist('nproc'))
%!   cores = nproc();
%! end
%! list = struct('left', pairs([1 2], 1), 'right', pairs([1 2], 2), 'truth', {zeros(48, 64)});
%! cases = {
%!   '',  {'workers', 2, 'threads', 3}, 3
%!   '5', {'workers', 2},               5
%!   '',  {'workers', 2},               max(1, floor(cores / 2))
%!   '5', {'workers', 2, 'threads', 2}, 2
%!   '',  {'threads', 2},               2
%!   '4', {},                           4
%! };
%! for k = 1:size(cases, 1)
%!   use_threads(cases{k, 1});
%!   out = stereo_batch(list, range, cases{k, 2}{:});
%!   use_threads(saved);
%!   assert(isequal([out.density], [1 1] * cases{k, 3}), 'case %d: %s', k, mat2str([out.density]));
%! end

%!test  % a worker process that dies fails only its pair; the others come back, saved
%! hook = stand_in_quality();
%! out_dir = tempname();
%! cleanup = onCleanup(@() remove_folders(hook, out_dir));
%! list = struct('left', pairs(:, 1), 'right', pairs(:, 2), 'truth', cell(6, 1));
%! list(2).truth = -ones(48, 64);    % pair 2 kills its worker
%! out = stereo_batch(list, range, 'workers', 2, 'output', out_dir);
%! assert(size(out), [6 1]);
%! killed = regexp(out(2).error, ['^stereo_batch: the worker process running this pair ' ...
%!                                 '\(process \d+\) was killed by signal 9'], 'once');
%! assert(~isempty(killed), out(2).error);
%! assert(isempty(out(2).D));
%! others = [1 3 4 5 6];
%! assert(isequaln({out(others).D}, {serial(others).D}));
%! assert({out(others).error}, {serial(others).error});
%! assert(numel(dir(fullfile(out_dir, '*.mat'))), 6);
%! saved = load(fullfile(out_dir, '0002_2_left.mat'));
%! assert(saved.error, out(2).error);
%! % the workers serve the next batch
%! again = stereo_batch(pairs([1 2], :), range, 'workers', 2);
%! assert(isequaln({again.D}, {serial([1 2]).D}));

%!test  % a pair's start mark lasts while it runs: a record made, then lost with its worker, runs again
%! journal = tempname();
%! mkdir(journal);
%! cleanup = onCleanup(@() remove_folder(journal));
%! rec = batch_pair(3, pairs{1, 1}, pairs{1, 2}, [], range, {}, 1, journal);
%! assert(isempty(rec.error) && isequaln(rec.D, serial(1).D));
%! assert(~exist(fullfile(journal, '3'), 'file'));
%! % a pair that fails inside stereo_match is a record too
%! rec = batch_pair(4, 'no such file', pairs{1, 2}, [], range, {}, 1, journal);
%! assert(~isempty(rec.error));
%! assert(numel(dir(journal)), 2);   % only . and ..

%!test  % results saved under names that a shell would read: nothing runs, each one saved
%! here = pwd();
%! scratch = tempname();
%! mkdir(scratch);
%! cd(scratch);
%! cleanup = onCleanup(@() leave_folder(here, scratch));
%! names = {'$(touch PWNED)', 'a"b', 'a`touch PWNED`b', 'it''s', 'x;touch PWNED'};
%! list = cell(numel(names), 2);
%! for k = 1:numel(names)
%!   list(k, :) = {fullfile(scratch, [names{k} '.png']), pairs{1, 2}};
%!   imwrite(imread(pairs{1, 1}), list{k, 1});
%! end
%! out_dir = fullfile(scratch, 'out');
%! out = stereo_batch(list, range, 'output', out_dir);
%! assert({out.error}, repmat({''}, 1, numel(names)));
%! assert(~exist(fullfile(scratch, 'PWNED'), 'file'));
%! for k = 1:numel(names)
%!   saved = load(fullfile(out_dir, sprintf('%04d_%s.mat', k, names{k})));
%!   assert(isequaln(saved.D, serial(1).D) && strcmp(saved.left, list{k, 1}), names{k});
%! end
%! assert(isempty(dir(fullfile(out_dir, '*.part'))));

%!test  % a rename that fails (a folder holds the final name) fails its pair with the reason
%! out_dir = tempname();
%! mkdir(fullfile(out_dir, '0002_2_left.mat'));
%! cleanup = onCleanup(@() remove_folders(out_dir));
%! out = stereo_batch(pairs(1:2, :), range, 'output', out_dir);
%! assert(out(1).error, '');
%! assert(~isempty(regexp(out(2).error, '^stereo_batch: cannot save ".*0002_2_left.mat": .+', 'once')), ...
%!        out(2).error);
%! assert(isequaln(out(2).D, serial(2).D));
%! assert(isempty(dir(fullfile(out_dir, '*.part'))));
%! assert(isempty(dir(fullfile(out_dir, '0002_2_left.mat', '*.mat*'))));

%!test  % a full disk: the pairs whose result does not fit fail with the reason, no half file stays
%! disk = tempname();
%! mkdir(disk);
%! [status, text] = system(sprintf('mount -t tmpfs -o size=64k tmpfs %s 2>&1', disk));
%! if (status ~= 0)
%!   rmdir(disk);
%!   fprintf('SKIPPED: the full disk case needs a small tmpfs mounted here (%s)\n', strtrim(text));
%!   return;
%! end
%! cleanup = onCleanup(@() unmount(disk));
%! out = stereo_batch(pairs, range, 'output', disk);
%! assert(isequaln({out.D}, {serial.D}));
%! unsaved = ~cellfun(@isempty, regexp({out.error}, 'stereo_batch: cannot save', 'once'));
%! assert(any(unsaved) && ~all(unsaved), 'a 64 KB disk holds some results, not all');
%! files = dir(fullfile(disk, '*'));
%! files = files(~[files.isdir]);
%! assert(all(cellfun(@isempty, regexp({files.name}, '\.part$', 'once'))), 'a part file stays');
%! for i = 1:6
%!   file = fullfile(disk, sprintf('%04d_%d_left.mat', i, i));
%!   assert(exist(file, 'file') == 2, ~unsaved(i));
%!   if (~unsaved(i))
%!     saved = load(file);
%!     assert(isequaln(saved.D, serial(i).D) && isequaln(saved.C, serial(i).C));
%!   end
%! end

%!test  % on a terminal the progress is one line that each pair rewrites
%! if (isempty(file_in_path(getenv('PATH'), 'script')))
%!   fprintf('SKIPPED: the terminal case needs util-linux script for a terminal\n');
%!   return;
%! end
%! scratch = tempname();
%! mkdir(scratch);
%! cleanup = onCleanup(@() remove_folders(scratch));
%! names = pairs([1 2], :)';
%! code = fullfile(scratch, 'progress.m');
%! fid = fopen(code, 'w');
%! fprintf(fid, ['addpath(''%s'');\naddpath(''%s'');\n' ...
%!               'stereo_batch({''%s'', ''%s''; ''%s'', ''%s''}, [0 31], ''verbose'');\n'], ...
%!         fileparts(which('stereo_batch')), demo_dir(), names{:});
%! fclose(fid);
%! octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
%! [status, text] = system(sprintf('script -qec ''%s --no-gui --norc --quiet %s'' /dev/null', ...
%!                                 octave, code));
%! assert(status, 0, text);
%! lines = regexp(text, '\rstereo_batch: [^\r\n]*', 'match');
%! assert(numel(lines), 2, text);
%! assert(~isempty(strfind(lines{2}, '2 of 2 pairs done (0 failed)')), text);
%! assert(isempty(strfind(lines{1}, sprintf('\n'))));

%!test  % other options go to stereo_match
%! out = stereo_batch(pairs(1:2, :), range, 'workers', 2, 'mask', [5 9], 'crosscheck', false);
%! for i = 1:2
%!   D = stereo_match(imread(pairs{i, 1}), imread(pairs{i, 2}), range, 'mask', [5 9], ...
%!                    'crosscheck', false);
%!   assert(isequaln(out(i).D, D));
%! end
%! assert(~isequaln(out(1).D, serial(1).D));

%!test  % STEREO_THREADS is the caller's again after the workers and the serial run
%! saved = getenv('STEREO_THREADS');
%! setenv('STEREO_THREADS', '2');
%! stereo_batch(pairs(1:2, :), range, 'workers', 2);
%! rec = batch_pair(1, pairs{1, 1}, pairs{1, 2}, [], range, {}, 5);
%! assert(getenv('STEREO_THREADS'), '2');
%! unsetenv('STEREO_THREADS');
%! cores = 1;
%! if (exist('nproc'))
%!   cores = nproc();
%! end
%! rec = batch_pair(1, pairs{1, 1}, pairs{1, 2}, [], range, {}, [cores; 3]);
%! assert(isempty(getenv('STEREO_THREADS')));
%! assert(isequaln(rec.D, serial(1).D));
%! use_threads(saved);

%!test  % without the parallel package: serially, said once
%! toolbox = fileparts(which('stereo_batch'));
%! matcher = demo_dir();     % stereo_candidates, where the toolbox lacks cubesweep
%! scratch = tempname();
%! mkdir(scratch);
%! lists = fullfile(scratch, 'packages');
%! names = pairs(1:2, :)';
%! script = sprintf(['pkg(''global_list'', ''%s''); pkg(''local_list'', ''%s'');' ...
%!                   'addpath(''%s''); addpath(''%s'');' ...
%!                   'p = {''%s'', ''%s''; ''%s'', ''%s''};' ...
%!                   'a = stereo_batch(p, [0 31], ''workers'', 2);' ...
%!                   'b = stereo_batch(p, [0 31], ''workers'', 2);' ...
%!                   'save(''-binary'', ''%s'', ''a'', ''b'');'], ...
%!                  lists, lists, toolbox, matcher, names{:}, [lists '.out']);
%! [status, text] = system(sprintf('"%s" --no-gui --norc --no-history --quiet --eval "%s" 2>&1', ...
%!                                 fullfile(OCTAVE_HOME(), 'bin', 'octave-cli'), script));
%! assert(status, 0, text);
%! assert(numel(strfind(text, 'the parallel package is not available')), 1, text);
%! got = load([lists '.out']);
%! remove_folder(scratch);
%! assert(isequaln({got.a.D}, {serial(1:2).D}) && isequaln({got.b.D}, {serial(1:2).D}));

%!test  % a volume handle that reaches a worker process is refused there
%! pkg('load', 'parallel');
%! h = cubemake([4 5]);
%! cubefill(h, [1; 2; 3; 1; 0]);
%! cubepick(h, 2);
%! % (a handle to a module itself, parcellfun(2, @cubetomap, ...), makes this
%! % Octave crash when it exits: the module travels as an argument instead)
%! got = parcellfun(2, @error_text, {@cubetomap}, {h, h}, 'UniformOutput', false);
%! assert(regexprep(got, '^cubetomap: ', ''), repmat({'The argument is not a disparity volume'}, 1, 2));
%! D = cubetomap(h);                   % still the live volume here
%! assert(D(2, 3), 3);

%!test  % a volume's content crosses as data: cubedump here, cubefill in the workers
%! pkg('load', 'parallel');
%! [L, R] = make_stereo_pair(48, 64, 2);
%! h = cubesweep(cubemake(size(L)), L, R, [0 31], 5, 3);
%! dump = cubedump(h);
%! [D, C] = cubetomap(cubepick(h, 2));
%! rebuilt = @(dump) cubetomap(cubepick(cubefill(cubemake([48 64]), dump), 2));
%! got = parcellfun(2, rebuilt, {dump, dump}, 'UniformOutput', false);
%! assert(isequal(got{1}, got{2}, D));
%! assert(nnz(D) > 0.5 * numel(D));

%!test  % the help text: its example runs (last: it also removes the pairs)
%! fixture = folder;
%! text = evalc('help stereo_batch');
%! assert(~isempty(strfind(text, 'STEREO_BATCH')) && ~isempty(strfind(text, 'stereo_batch(')));
%! example = regexp(text, '\n\s*Example\n(.*?)\n\s*\n', 'tokens', 'once');
%! example = regexprep(example{1}, 'addpath[^\n]*\n', '');
%! printed = evalc(example);
%! remove_folder(folder);
%! remove_folder(fixture);
%! assert(~isempty(strfind(printed, '4 of 4 pairs done')), printed);
%! assert(all(matched > 0.6));
%! index = evalc(['help ' fileparts(which('stereo_batch'))]);
%! assert(~isempty(regexp(index, '\n\s+stereo_batch\s+- ', 'once')));
