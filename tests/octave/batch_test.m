% stereo_batch: serially and on two local workers, with the same maps; a
% failing pair stops only itself; results saved as they are done; progress;
% the argument checks; no parallel package; a volume handle in a worker is
% refused, a volume's content crosses as cubedump's data.

%!shared pairs, folder, serial, range
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(6, 3);
%! range = [0 31];
%! serial = stereo_batch(pairs, range);

%!test  # serially: each pair's maps are stereo_match's own; the bad file fails alone
%! assert(size(serial), [6 1]);
%! assert(fieldnames(serial)', {'D', 'C', 'time', 'error'});
%! for i = [1 2 4 5 6]
%!   [D, C] = stereo_match(imread(pairs{i, 1}), imread(pairs{i, 2}), range);
%!   assert(isequaln(serial(i).D, D) && isequaln(serial(i).C, C), sprintf('pair %d', i));
%!   assert(serial(i).error, '');
%!   assert(serial(i).time > 0);
%! end
%! assert(any(! isnan(serial(1).D(:))));
%! assert(isempty(serial(3).D) && isempty(serial(3).C));
%! assert(! isempty(strfind(serial(3).error, '3_left.png')), serial(3).error);

%!test  # two local workers: the same maps, saved as each pair is done, with progress
%! out_dir = tempname();
%! text = evalc('local = stereo_batch(pairs, range, ''workers'', 2, ''output'', out_dir, ''verbose'');');
%! assert(isequaln({local.D}, {serial.D}) && isequaln({local.C}, {serial.C}));
%! assert({local.error}, {serial.error});
%! lines = strsplit(strtrim(text), "\n");
%! assert(numel(lines), 6);
%! assert(regexp(lines{end}, '^stereo_batch: 6 of 6 pairs done \(1 failed\), [0-9.]+ pairs/s, 0 s left$'));
%! files = dir(fullfile(out_dir, '*.mat'));
%! assert({files.name}, arrayfun(@(i) sprintf('%04d_%d_left.mat', i, i), 1:6, 'UniformOutput', false));
%! for i = 1:6
%!   saved = load(fullfile(out_dir, files(i).name));
%!   assert(isequaln(saved.D, serial(i).D) && isequaln(saved.C, serial(i).C));
%!   assert(saved.error, serial(i).error);
%!   assert({saved.left, saved.right}, pairs(i, :));
%! end
%! assert(isempty(dir(fullfile(out_dir, '*.part'))));
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(out_dir, 's');

%!test  # more workers than pairs or cores, and one pair: still the serial maps
%! many = stereo_batch(pairs(1:2, :), range, struct('workers', 64));
%! assert(isequaln({many.D}, {serial(1:2).D}));
%! one = stereo_batch(pairs(2, :), range, 'workers', 2);
%! assert(isequaln(one.D, serial(2).D));

%!test  # truth as a struct field: density and bad1 per pair, NaN without truth
%! D = serial(1).D;
%! T = D;
%! T(1:2:end, :) = NaN;                  # unknown truth is not counted
%! list = struct('left', pairs([1 1 1 2 4], 1), 'right', pairs([1 1 1 2 4], 2), ...
%!               'truth', {T; D + 2; D + 0.5; []; ones(3)});
%! out = stereo_batch(list, range, 'workers', 2);
%! assert(fieldnames(out)', {'D', 'C', 'time', 'error', 'density', 'bad1'});
%! known = ! isnan(T);
%! assert(out(1).density, nnz(known & ! isnan(D)) / nnz(known), eps);
%! assert([out(1).bad1 out(2).bad1 out(3).bad1], [0 1 0]);
%! assert(isnan(out(4).density) && isnan(out(4).bad1) && isequaln(out(4).D, serial(2).D));
%! assert(isempty(out(5).D) && ! isempty(strfind(out(5).error, 'truth is 3 x 3')), out(5).error);

%!test  # a truth file: disparities in pixels, 0 where unknown
%! T = serial(1).D;
%! T(isnan(T)) = 0;
%! truth_file = [tempname() '.png'];
%! imwrite(uint8(round(T)), truth_file);
%! out = stereo_batch(struct('left', pairs{1, 1}, 'right', pairs{1, 2}, 'truth', truth_file), range);
%! delete(truth_file);
%! assert(out.density, 1);
%! assert(out.bad1, 0);

%!test  # no pairs
%! out = stereo_batch(cell(0, 2), range, 'workers', 2);
%! assert(size(out), [0 1]);

%!test  # the arguments, checked before any pair runs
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
%! };
%! for k = 1:rows(cases)
%!   expect_error_id(@() stereo_batch(cases{k, 1}{:}), ['stereo:stereo_batch:' cases{k, 2}]);
%! end

%!test  # other options go to stereo_match
%! out = stereo_batch(pairs(1:2, :), range, 'workers', 2, 'mask', [5 9], 'crosscheck', false);
%! for i = 1:2
%!   D = stereo_match(imread(pairs{i, 1}), imread(pairs{i, 2}), range, 'mask', [5 9], ...
%!                    'crosscheck', false);
%!   assert(isequaln(out(i).D, D));
%! end
%! assert(! isequaln(out(1).D, serial(1).D));

%!test  # STEREO_THREADS is the caller's again after the workers and the serial run
%! saved = getenv('STEREO_THREADS');
%! setenv('STEREO_THREADS', '2');
%! stereo_batch(pairs(1:2, :), range, 'workers', 2);
%! rec = batch_pair(1, pairs{1, 1}, pairs{1, 2}, [], range, {}, 5);
%! assert(getenv('STEREO_THREADS'), '2');
%! unsetenv('STEREO_THREADS');
%! rec = batch_pair(1, pairs{1, 1}, pairs{1, 2}, [], range, {}, [nproc(); 3]);
%! assert(isempty(getenv('STEREO_THREADS')));
%! assert(isequaln(rec.D, serial(1).D));
%! use_threads(saved);

%!test  # without the parallel package: serially, said once
%! toolbox = fileparts(which('stereo_batch'));
%! matcher = demo_dir();     # stereo_candidates, where the toolbox lacks cubesweep
%! scratch = tempname();
%! mkdir(scratch);
%! lists = fullfile(scratch, 'packages');
%! script = sprintf(['pkg(''global_list'', ''%s''); pkg(''local_list'', ''%s'');' ...
%!                   'addpath(''%s''); addpath(''%s'');' ...
%!                   'p = {''%s'', ''%s''; ''%s'', ''%s''};' ...
%!                   'a = stereo_batch(p, [0 31], ''workers'', 2);' ...
%!                   'b = stereo_batch(p, [0 31], ''workers'', 2);' ...
%!                   'save(''-binary'', ''%s'', ''a'', ''b'');'], ...
%!                  lists, lists, toolbox, matcher, pairs'(:, 1:2){:}, [lists '.out']);
%! [status, text] = system(sprintf('"%s" --no-gui --norc --no-history --quiet --eval "%s" 2>&1', ...
%!                                 fullfile(OCTAVE_HOME(), 'bin', 'octave-cli'), script));
%! assert(status, 0, text);
%! assert(numel(strfind(text, 'the parallel package is not available')), 1, text);
%! got = load([lists '.out']);
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(scratch, 's');
%! assert(isequaln({got.a.D}, {serial(1:2).D}) && isequaln({got.b.D}, {serial(1:2).D}));

%!test  # a volume handle that reaches a worker process is refused there
%! pkg('load', 'parallel');
%! h = cubemake([4 5]);
%! cubefill(h, [1; 2; 3; 1; 0]);
%! cubepick(h, 2);
%! # (a handle to a module itself, parcellfun(2, @cubetomap, ...), makes this
%! # Octave crash when it exits: the module travels as an argument instead)
%! got = parcellfun(2, @error_text, {@cubetomap}, {h, h}, 'UniformOutput', false);
%! assert(regexprep(got, '^cubetomap: ', ''), repmat({'The argument is not a disparity volume'}, 1, 2));
%! D = cubetomap(h);                   # still the live volume here
%! assert(D(2, 3), 3);

%!test  # a volume's content crosses as data: cubedump here, cubefill in the workers
%! pkg('load', 'parallel');
%! [L, R] = make_stereo_pair(48, 64, 2);
%! h = cubesweep(cubemake(size(L)), L, R, [0 31], 5, 3);
%! dump = cubedump(h);
%! [D, C] = cubetomap(cubepick(h, 2));
%! rebuilt = @(dump) cubetomap(cubepick(cubefill(cubemake([48 64]), dump), 2));
%! got = parcellfun(2, rebuilt, {dump, dump}, 'UniformOutput', false);
%! assert(isequal(got{1}, got{2}, D));
%! assert(nnz(D) > 0.5 * numel(D));

%!test  # the help text: its example runs (last: it also removes the pairs)
%! fixture = folder;
%! text = evalc('help stereo_batch');
%! assert(! isempty(strfind(text, 'STEREO_BATCH')) && ! isempty(strfind(text, 'stereo_batch(')));
%! example = regexp(text, '\n\s*Example\n(.*?)\n\s*\n', 'tokens', 'once'){1};
%! example = regexprep(example, 'addpath[^\n]*\n', '');
%! printed = evalc(example);
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');
%! rmdir(fixture, 's');
%! assert(! isempty(strfind(printed, '4 of 4 pairs done')), printed);
%! assert(all(matched > 0.6));
%! index = evalc(['help ' fileparts(which('stereo_batch'))]);
%! assert(! isempty(regexp(index, '\n\s+stereo_batch\s+- ', 'once')));
