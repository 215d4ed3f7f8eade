% stereo_batch on a cluster of one server of the parallel package, started
% by the test on this machine (reached through 127.0.0.1) and stopped by its
% process id: the serial maps, a bad file failing alone, results saved, a
% volume handle refused on the server and a volume's content sent as
% cubedump's data; a cluster that cannot start says why; a process of the
% server or the server's own process that dies fails only the pairs it held,
% with one server and with two (the second in a network of its own).
% Runs through isolated.sh.

%!test
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(6, 3);
%! range = [0 31];
%! serial = stereo_batch(pairs, range);
%! % What the server runs: the toolbox, the demo (the matcher's candidates
%! % where the toolbox lacks cubesweep), error_text.
%! needs = {fileparts(which('stereo_batch')), demo_dir(), fileparts(which('error_text'))};
%! out_dir = tempname();
%! held = containers.Map({'server'}, {[]});
%! cleanup = onCleanup(@() pserver_finish(held, out_dir, folder));
%! [server, conns] = pserver_start(unique(needs));
%! held('server') = server;
%! remote = [];
%! text = evalc('remote = stereo_batch(pairs, range, ''cluster'', conns, ''output'', out_dir, ''verbose'');');
%! h = cubemake([4 5]);
%! refused = netcellfun(conns, @error_text, {@cubetomap}, {h}, 'UniformOutput', false);
%! cubefill(h, [1 2; 3 4; 5 -2; 0.5 0.7; 0 0]);
%! % The content crosses as data and comes back as maps.
%! remote_maps = netcellfun(conns, @(dump) cubetomap(cubepick(cubefill(cubemake([4 5]), dump), 2)), ...
%!                          {cubedump(h)}, 'UniformOutput', false);
%! local_map = cubetomap(cubepick(h, 2));
%! sclose(conns);
%! pserver_stop(server);
%! held('server') = [];
%! alive = sprintf('/proc/%d', server.pid);
%! assert(~exist(alive, 'dir') || ~isempty(regexp(fileread([alive '/stat']), '\) Z ', 'once')));
%! assert(isequaln({remote.D}, {serial.D}) && isequaln({remote.C}, {serial.C}));
%! assert(find(~cellfun(@isempty, {remote.error})), 3);
%! assert(~isempty(strfind(remote(3).error, '3_left.png')), remote(3).error);
%! assert(~isempty(regexp(text, 'stereo_batch: 6 of 6 pairs done \(1 failed\)', 'once')), text);
%! files = dir(fullfile(out_dir, '*.mat'));
%! assert(numel(files), 6);
%! saved = load(fullfile(out_dir, files(6).name));
%! assert(isequaln(saved.D, serial(6).D));
%! assert(regexprep(refused, '^cubetomap: ', ''), {'The argument is not a disparity volume'});
%! assert(remote_maps, {local_map});
%! assert(local_map(2, 4), 5);

%!function hook = stand_in_quality()
%!  % A folder for the server's path whose mapquality ends a process when
%!  % the truth's first element says so: -1 its own (a local process of the
%!  % server), -2 its parent (the server's process for the connection), as
%!  % a fault or the out-of-memory killer would.
%!  hook = tempname();
%!  mkdir(hook);
%!  system(sprintf('chmod 755 "%s"', hook));
%!  fid = fopen(fullfile(hook, 'mapquality.m'), 'w');
%!  fprintf(fid, ['function q = mapquality(D, T)\n' ...
%!                '  if (T(1) == -1)\n    kill(getpid(), 9);\n  else\n    kill(getppid(), 9);\n  end\n' ...
%!                '  pause(10);\nend\n']);
%!  fclose(fid);
%! end

%!function close_network(conns)
%!  try
%!    sclose(conns);
%!  catch
%!    % the connection broke with the server's process
%!  end
%! end

%!function end_session(conns)
%!  % Ends the server's process that serves this connection.
%!  answer = rfeval(@getpid, 1, [], conns(2));
%!  kill(answer{1}, 9);
%!  pause(0.2);
%! end

%!test  % a server without the toolbox is refused before any pair
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(2);
%! held = containers.Map({'server'}, {[]});
%! cleanup = onCleanup(@() pserver_finish(held, folder));
%! [server, conns] = pserver_start({fileparts(which('error_text'))});
%! held('server') = server;
%! try
%!   evalc('stereo_batch(pairs, [0 31], ''cluster'', conns);');
%!   error('the batch went through');
%! catch err
%! end
%! close_network(conns);
%! assert(err.identifier, 'stereo:stereo_batch:cluster');
%! assert(err.message, 'stereo_batch: server 1 (localhost) does not find the toolbox: every server needs it on its path');

%!test  % two servers, one lost: the pairs it held fail, every other pair comes back with the serial maps
%! if (~strcmp(getenv('STEREO_ISOLATED'), 'inside'))
%!   fprintf('SKIPPED: two servers need the namespaces of tests/octave/isolated.sh (as root)\n');
%!   return;
%! end
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(8);
%! range = [0 31];
%! serial = stereo_batch(pairs, range);
%! toolbox = {fileparts(which('stereo_batch')), demo_dir()};
%! hook = stand_in_quality();
%! held = containers.Map({'server'}, {[]});
%! cleanup = onCleanup(@() pserver_finish(held, folder, hook));
%! % server 2's mapquality ends its process for the connection
%! [servers, conns] = pserver_two({toolbox, [{hook}, toolbox]});
%! held('server') = servers;
%! % 2 local processes each: server 1's first share is pairs 1 and 2,
%! % server 2's pairs 3 and 4, of which pair 4 has a truth
%! network_set(conns, 'nlocaljobs', 2);
%! list = struct('left', pairs(:, 1), 'right', pairs(:, 2), 'truth', cell(8, 1));
%! list(4).truth = repmat(-2, 48, 64);
%! text = evalc('out = stereo_batch(list, range, ''cluster'', conns, ''verbose'');');
%! close_network(conns);
%! failed = find(~cellfun(@isempty, {out.error}));
%! assert(isequal(failed, [3 4]), strjoin({out.error}, ' | '));
%! for i = failed
%!   pattern = '^stereo_batch: the connection to server 2 \(stereo-two\) was lost while it ran this pair \(.+\)$';
%!   assert(~isempty(regexp(out(i).error, pattern, 'once')), out(i).error);
%! end
%! done = setdiff(1:8, failed);
%! assert(isequaln({out(done).D}, {serial(done).D}) && isequaln({out(done).C}, {serial(done).C}));
%! assert(~isempty(regexp(text, 'stereo_batch: 8 of 8 pairs done \(2 failed\)', 'once')), text);

%!test  % a process that dies fails only the pairs it held: the other pairs come back, with the serial maps
%! % Last of the file: a server process killed leaves the server's port
%! % waiting (TIME_WAIT) so that no later server could start on it; the
%! % cases connect anew to one server instead.
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(6);
%! range = [0 31];
%! serial = stereo_batch(pairs, range);
%! toolbox = {fileparts(which('stereo_batch')), demo_dir()};
%! hook = stand_in_quality();
%! out_dir = tempname();
%! held = containers.Map({'server'}, {[]});
%! cleanup = onCleanup(@() pserver_finish(held, folder, out_dir, hook));
%! [server, conns] = pserver_start([{hook}, toolbox]);
%! held('server') = server;
%! close_network(conns);
%! % pair 2's truth, whose first element picks the process that its
%! % mapquality ends on the server (the server runs 2 local processes: its
%! % first share is pairs 1 and 2); the failed pairs and the pattern of
%! % their error; whether the pairs left run locally
%! cases = {
%!   -1, 2,     'on server 1 \(localhost\), the worker process running this pair \(process \d+\) was killed by signal 9 before it returned the result$', false
%!   -2, [1 2], 'the connection to server 1 \(localhost\) was lost while it ran this pair \(.*communication error.*\)$', true
%! };
%! for k = 1:size(cases, 1)
%!   list = struct('left', pairs(:, 1), 'right', pairs(:, 2), 'truth', cell(6, 1));
%!   list(2).truth = repmat(cases{k, 1}, 48, 64);
%!   conns = pconnect({'localhost'}, struct('use_tls', false));
%!   network_set(conns, 'nlocaljobs', 2);
%!   lastwarn('');
%!   out = [];
%!   text = evalc('out = stereo_batch(list, range, ''cluster'', conns, ''output'', out_dir, ''verbose'');');
%!   [warned, id] = lastwarn();
%!   close_network(conns);
%!   assert(size(out), [6 1]);
%!   failed = find(~cellfun(@isempty, {out.error}));
%!   assert(isequal(failed, cases{k, 2}), sprintf('case %d: %s', k, strjoin({out.error}, ' | ')));
%!   for i = failed
%!     assert(~isempty(regexp(out(i).error, ['^stereo_batch: ' cases{k, 3}], 'once')), out(i).error);
%!     assert(isempty(out(i).D) && isempty(out(i).C));
%!   end
%!   done = setdiff(1:6, failed);
%!   assert(isequaln({out(done).D}, {serial(done).D}) && isequaln({out(done).C}, {serial(done).C}));
%!   assert(~isempty(regexp(text, sprintf('stereo_batch: 6 of 6 pairs done \\(%d failed\\)', numel(failed)), 'once')), text);
%!   assert(numel(dir(fullfile(out_dir, '*.mat'))), 6);
%!   if (cases{k, 4})
%!     assert(id, 'stereo:stereo_batch:cluster');
%!     assert(~isempty(regexp(warned, 'connection to server 1 \(localhost\) was lost \(.*\): the 4 pairs left run on 4 local worker processes$', 'once')), warned);
%!   else
%!     assert(warned, '');
%!   end
%!   remove_folder(out_dir);
%! end
%! % a server that does not answer when the batch starts
%! conns = pconnect({'localhost'}, struct('use_tls', false));
%! end_session(conns);
%! try
%!   evalc('stereo_batch(pairs, range, ''cluster'', conns);');
%!   error('the batch went through');
%! catch err
%! end
%! assert(err.identifier, 'stereo:stereo_batch:cluster');
%! assert(err.message, 'stereo_batch: server 1 (localhost) does not answer: error in reval');
