% Faults found by trying the toolbox: stale copies when a grid address
% comes back, more outputs than a function gives, grids larger than the
% free memory, the host failing to allocate an output, a log file of the
% user's, and the identifiers of errors.

%!function [id, msg] = caught(fn)
%!  id = '';
%!  msg = '';
%!  try
%!    fn();
%!  catch err
%!    id = err.identifier;
%!    msg = err.message;
%!  end
%!endfunction

%!function outputs_of(fn, n)
%!  % Calls fn asking for n outputs.
%!  [out{1:n}] = fn();
%!endfunction

%!function kib = meminfo(field)
%!  text = fileread('/proc/meminfo');
%!  kib = str2double(regexp(text, [field ':\s*(\d+)'], 'tokens', 'once'));
%!endfunction

%!function out = child(script)
%!  % Runs an Octave script in a fresh process (the modules' folders on its
%!  % path, one worker thread) and returns what it printed.
%!  dirs = {fileparts(which('cubemake')), fileparts(which('cubepeek'))};
%!  file = [tempname() '.m'];
%!  fid = fopen(file, 'w');
%!  fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n%s\n', dirs{:}, script);
%!  fclose(fid);
%!  [status, out] = system(sprintf(['STEREO_THREADS=1 octave-cli --no-gui --norc ' ...
%!                                  '--no-history --quiet %s 2>&1'], file));
%!  delete(file);
%!endfunction

%!test  % a stale copy is refused when the new volume gets the old grid address
%! for s = {[1 1], [3 4], [480 640]}
%!   for run = 1:3
%!     a = cubemake(s{1});
%!     d = a + 0;
%!     cubedrop(a);
%!     g = cubemake(s{1});
%!     before = g + 0;
%!     expect_error(@() cubefill(d, [0; 0; 5; 1; 0]), 'The argument is not a disparity volume');
%!     expect_error(@() cubedrop(d), 'The argument is not a disparity volume');
%!     assert(g, before);
%!     assert(size(cubepeek(g), 2), 0);
%!     cubedrop(g);
%!   end
%! end

%!test  % more outputs than a function gives: refused before anything happens
%! rep = [0 1; 0 1; 2 3; 0.5 0.7; 0 0];
%! h = cubefill(cubemake([4 5]), rep);
%! o = cubefill(cubemake([4 5]), rep);
%! keep = {h + 0, o + 0, cubepeek(h), cubepeek(o)};
%! msg1 = 'Too many output parameters (at most 1)';
%! expect_error(@() outputs_of(@() cubemake([100 100]), 2), msg1);
%! expect_error(@() outputs_of(@() cubefill(h, [2; 2; 1; 0.5; 0]), 2), msg1);
%! expect_error(@() outputs_of(@() cubedrop(h), 2), msg1);
%! expect_error(@() outputs_of(@() cubemerge(h, o), 2), msg1);
%! expect_error(@() outputs_of(@() cubepick(h, 2), 2), msg1);
%! expect_error(@() outputs_of(@() cubescore(h, zeros(4, 5), zeros(4, 5), 3), 2), msg1);
%! expect_error(@() outputs_of(@() cubetomap(h), 3), 'Too many output parameters (at most 2)');
%! I = rand(4, 5);
%! more = {
%!   @() cubesweep(h, I, I, [0 2], 3, 1), 2, 'stereo:cubesweep:outputs', msg1
%!   @() cubesgm(h, I, I, [0 2], 3), 3, 'stereo:cubesgm:outputs', 'Too many output parameters (at most 2)'
%!   @() cubedump(h), 2, 'stereo:cubedump:outputs', msg1
%!   @() mapsubpixel(I, I, I, 3), 3, 'stereo:mapsubpixel:outputs', 'Too many output parameters (at most 2)'
%!   @() pairwarp(I, eye(3), [4 5]), 2, 'stereo:pairwarp:outputs', msg1};
%! for k = 1:size(more, 1)
%!   [id, msg] = caught(@() outputs_of(more{k, 1}, more{k, 2}));
%!   assert(id, more{k, 3});
%!   expect_error(@() outputs_of(more{k, 1}, more{k, 2}), more{k, 4});
%! end
%! [id, msg] = caught(@() outputs_of(@() cubetomap(h), 3));
%! assert(id, 'stereo:cubetomap:outputs');
%! assert({h, o, cubepeek(h), cubepeek(o)}, keep);
%! [D, C] = cubetomap(cubepick(h, 2));
%! assert(D(1:2, 1:2), [2 0; 0 3]);
%! cubedrop(o);

%!test  % a grid larger than the free memory is refused before it is touched
%! avail = meminfo('MemAvailable') * 1024;
%! total = meminfo('MemTotal') * 1024;
%! % Above what is free, below what the heap would still promise.
%! cells = (avail + max(total - avail, 0) / 2) / 8;
%! columns = ceil(cells / 1000);
%! [id, msg] = caught(@() cubemake([1000 columns]));
%! assert(msg, 'cubemake: Not enough memory');
%! assert(id, 'stereo:cubemake:memory');

%!test  % the host failing to allocate an output: Not enough memory, nothing lost
%! out = child([ ...
%!   'h = cubefill(cubemake([5000 5000]), [0; 0; 3; 0.5; 0]);' ...
%!   'h = cubepick(h, 2); keep = h + 0; q = zeros(1.5e7, 3);' ...
%!   'vm = str2double(regexp(fileread(''/proc/self/status''), ''VmSize:\s*(\d+)'', ''tokens'', ''once''){1});' ...
%!   'system(sprintf(''prlimit --pid %d --as=%d'', getpid(), (vm + 100 * 1024) * 1024));' ...
%!   'try; [D, C] = cubetomap(h); disp(''mapped''); catch err; printf(''[%s] [%s]\n'', err.message, err.identifier); end;' ...
%!   'printf(''same handle %d, cells %d\n'', isequal(h, keep), columns(cubepeek(h)));' ...
%!   'try; [i, d] = nearfind(zeros(1, 3), q); catch err; printf(''[%s] [%s]\n'', err.message, err.identifier); end;' ...
%!   'cubedrop(h); disp(''dropped'');']);
%! assert(~isempty(strfind(out, '[cubetomap: Not enough memory] [stereo:cubetomap:memory]')), out);
%! assert(~isempty(strfind(out, 'same handle 1, cells 1')), out);
%! assert(~isempty(strfind(out, '[nearfind: Not enough memory] [stereo:nearfind:memory]')), out);
%! assert(~isempty(strfind(out, 'dropped')), out);

%!test  % a file of the log's name that the toolbox did not create stays
%! here = pwd();
%! folder = tempname();
%! mkdir(folder);
%! failure = [];
%! try
%!   cd(folder);
%!   K = [800 0 320; 0 800 240; 0 0 1];
%!   P1 = K * [eye(3), -[-0.3; 0.05; -6]];
%!   P2 = K * [eye(3), -[0.35; 0.1; -6.2]];
%!   I = rand(12);
%!   calls = {@() pairalign(P1, P2, [640 480], [640 480], [700 500]), ...
%!            @() mapgauge(I, I, I, I, zeros(12), [3 3])};
%!   names = {'pairalign', 'mapgauge'};
%!   kinds = {'file', 'directory', 'fifo', 'link'};
%!   for n = 1:2
%!     for k = 1:numel(kinds)
%!       switch (kinds{k})
%!         case 'file'
%!           fid = fopen('log.log', 'w'); fprintf(fid, 'mine\n'); fclose(fid);
%!         case 'directory'
%!           mkdir('log.log');
%!         case 'fifo'
%!           assert(system('mkfifo log.log'), 0);
%!         case 'link'
%!           symlink(fullfile(folder, 'nowhere'), 'log.log');
%!       end
%!       clear(names{n});   % the first call after loading starts the log
%!       evalc('calls{n}();');
%!       [info, err] = lstat('log.log');
%!       assert(err, 0, sprintf('%s deleted a %s named log.log', names{n}, kinds{k}));
%!       if (strcmp(kinds{k}, 'file'))
%!         assert(fileread('log.log'), sprintf('mine\n'));
%!       end
%!       if (strcmp(kinds{k}, 'directory'))
%!         rmdir('log.log');
%!       else
%!         delete('log.log');
%!       end
%!     end
%!   end
%! catch failure
%! end
%! cd(here);
%! remove_folder(folder);
%! if (~isempty(failure))
%!   rethrow(failure);
%! end

%!test  % the functions beyond the volume road name their causes too
%! h = cubemake([8 9]);
%! I = zeros(8, 9);
%! cases = {
%!   @() cubesweep(h, I, I, [0 2.5], 3, 1), 'stereo:cubesweep:range'
%!   @() cubesweep(h, I, I, [0 2], 3, 0), 'stereo:cubesweep:count'
%!   @() cubesweep(h, int8(I), I, [0 2], 3, 1), 'stereo:cubesweep:images'
%!   @() cubesweep(h, I, I, [0 2], 4, 1), 'stereo:cubesweep:mask'
%!   @() cubesweep(h, I, I, [0 2], [3 5], 1), 'stereo:cubesweep:mask'
%!   @() cubesweep(h, I, I, [0 2], 3, 1, []), 'stereo:cubesweep:verbose'
%!   @() cubesweep(h, I, I, [0 2], 3, 1, [1 2]), 'stereo:cubesweep:verbose'
%!   @() cubesweep(h, I, I, [0 2], 3, 1, 0, NaN), 'stereo:cubesweep:scored'
%!   @() cubesweep(h, I, I, [0 2], 3, 1, 0, 'x'), 'stereo:cubesweep:scored'
%!   @() cubesgm(h, I, I, [0 2]), 'stereo:cubesgm:inputs'
%!   @() cubesgm(h, I, I, [0 2.5], 3), 'stereo:cubesgm:range'
%!   @() cubesgm(h, I, I, zeros(8, 9, 3), 3), 'stereo:cubesgm:band'
%!   @() cubesgm(h, int8(I), I, [0 2], 3), 'stereo:cubesgm:images'
%!   @() cubesgm(h, I, I, [0 2], 4), 'stereo:cubesgm:mask'
%!   @() cubesgm(h, I, I, [0 2], [3 5]), 'stereo:cubesgm:mask'
%!   @() cubesgm(h, I, I, [0 2], 3, 'x'), 'stereo:cubesgm:parameters'
%!   @() cubesgm(h, I, I, [0 2], 3, [0.1 1 4 0.2 0]), 'stereo:cubesgm:parameters'
%!   @() cubesgm(h, I, I, [0 2], 3, [0.1 1 6]), 'stereo:cubesgm:parameters'
%!   @() cubesgm(h, I, I, [0 2], 3, [], []), 'stereo:cubesgm:verbose'
%!   @() cubesgm(h, I + 1e200, I, [0 2], 3), 'stereo:cubesgm:magnitude'
%!   @() cubescore(h, I, I, [3 5]), 'stereo:cubescore:mask'
%!   @() mapsubpixel(I, I, I, [3 5]), 'stereo:mapsubpixel:mask'
%!   @() cubesweep(h, I + 1e200, I, [0 2], 3, 1), 'stereo:cubesweep:magnitude'
%!   @() cubescore(h, I, I + 1e200, 3), 'stereo:cubescore:magnitude'
%!   @() mapsubpixel(I, I + 1e200, I, 3), 'stereo:mapsubpixel:magnitude'
%!   @() cubedump(1), 'stereo:cubedump:volume'
%!   @() mapsubpixel(I, I, zeros(2), 3), 'stereo:mapsubpixel:size'
%!   @() mapsubpixel(int8(I), I, I, 3), 'stereo:mapsubpixel:map'
%!   @() mapsupport(I, 1, -2), 'stereo:mapsupport:neighbourhood'
%!   @() mapcrosscheck(I, zeros(2)), 'stereo:mapcrosscheck:size'
%!   @() pairwarp(I, zeros(3), [8 9]), 'stereo:pairwarp:homography'
%!   @() pairwarp(I, eye(3), [8 9], eye(3), [0 NaN]), 'stereo:pairwarp:distortion'
%!   @() pairwarp(I, eye(3), [8 9], zeros(3), []), 'stereo:pairwarp:camera'
%!   @() pairwarp({}, eye(3), [8 9]), 'stereo:pairwarp:images'
%!   @() pairpoints([1; 2], eye(3), zeros(3), []), 'stereo:pairpoints:camera'
%!   @() pairpoints([1; 2], eye(3), eye(3), zeros(1, 7)), 'stereo:pairpoints:distortion'
%!   @() pairpoints([1 2], eye(3)), 'stereo:pairpoints:points'
%!   @() pairpoints([1; 2], eye(3), 'back'), 'stereo:pairpoints:option'};
%! for k = 1:size(cases, 1)
%!   expect_error_id(cases{k, 1}, cases{k, 2});
%! end
%! cubedrop(h);

%!test  % every error carries its identifier; the message is as it was
%! h = cubemake([2 2]);
%! cases = {
%!   @() cubemake(), 'stereo:cubemake:inputs'
%!   @() cubefill(h, ones(4, 1)), 'stereo:cubefill:representation'
%!   @() cubefill(zeros(2, 3), ones(5, 1)), 'stereo:cubefill:volume'
%!   @() cubepick(zeros(2, 3), 2), 'stereo:cubepick:volume'
%!   @() cubemerge(h, cubemake([2 3])), 'stereo:cubemerge:size'
%!   @() cubescore(h, zeros(2), zeros(2), 4), 'stereo:cubescore:mask'
%!   @() cubetomap(1), 'stereo:cubetomap:volume'
%!   @() mapgauge(1, 1, 1, 1, 1, [2 3]), 'stereo:mapgauge:mask'
%!   @() pairalign(1), 'stereo:pairalign:inputs'
%!   @() nearfind(1), 'stereo:nearfind:inputs'};
%! messages = {'Wrong number of input parameters!', ...
%!   'Disparity representation is expected to have 5 rows', ...
%!   'The argument is not a disparity volume', 'Error: 10', ...
%!   'Disparity volumes have different size. (Neither of them have been destroyed.)', ...
%!   'Mask size should be odd and greater than 1', 'The argument is not a disparity volume', ...
%!   'The mask size is to be odd', 'Expecting five parameters', ...
%!   '[refinds, dists] = nearfind(refset, reconset)'};
%! for k = 1:size(cases, 1)
%!   [id, msg] = caught(cases{k, 1});
%!   assert(id, cases{k, 2});
%!   expect_error(cases{k, 1}, messages{k});
%! end
%! cubedrop(h);

%!test  % calls beyond the available memory are refused first, the volume as it was
%! rand('seed', 3);
%! I = round(255 * rand(200));
%! big = zeros(400);
%! [c, r] = meshgrid(0:199, 0:199);
%! R = [r(:)'; c(:)'; mod(r(:)', 7); 0.5 * ones(1, 40000); zeros(1, 40000)];
%! h = cubefill(cubemake([200 200]), R);
%! g = cubemake([200 200]);
%! keep = {h + 0, cubedump(h), g + 0};
%! cases = {
%!   @() cubemake([400 400]), 'cubemake'
%!   @() cubefill(h, R), 'cubefill'
%!   @() cubesweep(g, I, I, [0 20], 3, 3), 'cubesweep'
%!   @() cubesweep(g, I, I, [0 20], 3, 3, 0, true), 'cubesweep'
%!   @() cubesgm(g, I, I, [0 20], 3), 'cubesgm'
%!   @() cubedump(h), 'cubedump'
%!   @() pairwarp(I, eye(3), [400 400]), 'pairwarp'
%!   @() mapsubpixel(big, big, big, 3), 'mapsubpixel'
%!   @() mapsupport(big, 1, 1), 'mapsupport'
%!   @() mapcrosscheck(big, big), 'mapcrosscheck'};
%! saved = getenv('STEREO_MEMORY_LIMIT');
%! setenv('STEREO_MEMORY_LIMIT', '1000000');
%! results = cell(size(cases, 1), 2);
%! for k = 1:size(cases, 1)
%!   [results{k, :}] = caught(cases{k, 1});
%! end
%! setenv('STEREO_MEMORY_LIMIT', saved);
%! for k = 1:size(cases, 1)
%!   assert(results{k, 1}, ['stereo:' cases{k, 2} ':memory']);
%!   assert(results{k, 2}, [cases{k, 2} ': Not enough memory']);
%! end
%! assert({h + 0, cubedump(h), g + 0}, keep);
%! assert(isempty(cubedump(g)));
%! g = cubesweep(g, I, I, [0 20], 3, 3);
%! assert(columns(cubedump(g)) > 40000);
%! h = cubefill(h, R);
%! cubedrop(h);
%! cubedrop(g);

%!test  % spare nodes count: a fill that takes no new node passes under a small limit
%! [c, r] = meshgrid(0:199, 0:199);
%! n = 40000;
%! R = [r(:)'; c(:)'; mod(r(:)', 7); 0.5 * ones(1, n); zeros(1, n)];
%! R3 = [repmat([r(:)'; c(:)'], 1, 3); kron([0 3 6], ones(1, n)); 0.5 * ones(1, 3 * n); zeros(1, 3 * n)];
%! h = cubefill(cubemake([200 200]), R3);
%! h = cubepick(h, [3 3 5 0.9]);   % every pixel holds too many: all go to the spare list
%! assert(isempty(cubedump(h)));
%! I = round(255 * rand(200));
%! g = cubemake([200 200]);
%! saved = getenv('STEREO_MEMORY_LIMIT');
%! setenv('STEREO_MEMORY_LIMIT', '1000000');
%! [id1, msg1] = caught(@() cubefill(h, R));
%! [id2, msg2] = caught(@() cubesweep(h, I, I, [0 20], 3, 1));
%! id3 = caught(@() cubefill(g, R));
%! setenv('STEREO_MEMORY_LIMIT', saved);
%! assert({id1, msg1, id2, msg2}, {'', '', '', ''});
%! assert(id3, 'stereo:cubefill:memory');
%! assert(columns(cubedump(h)), n + 198 * 198);
%! assert(isempty(cubedump(g)));
%! cubedrop(h);
%! cubedrop(g);
