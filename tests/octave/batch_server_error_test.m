% stereo_batch on a cluster whose one server reports an error while it holds
% pairs (its batch_local fails): those pairs fail, naming the server, and
% the rest run on local workers with the serial maps. A file of its own,
% run through isolated.sh in a network of its own (skipped elsewhere): the
% server's process ends with the error, which leaves the server's port
% blocked a while for any later server on that network.

%!test
%! if (~strcmp(getenv('STEREO_ISOLATED'), 'inside'))
%!   fprintf('SKIPPED: the server needs a network of its own (tests/octave/isolated.sh as root)\n');
%!   return;
%! end
%! addpath(demo_dir());
%! [pairs, folder] = batch_fixture(5);
%! range = [0 31];
%! serial = stereo_batch(pairs, range);
%! % a batch_local ahead of the toolbox's on the server's path that fails
%! broken = tempname();
%! mkdir(broken);
%! system(sprintf('chmod 755 "%s"', broken));
%! fid = fopen(fullfile(broken, 'batch_local.m'), 'w');
%! fprintf(fid, 'function recs = batch_local(varargin)\n  error(''out of order'');\nend\n');
%! fclose(fid);
%! [server, conns] = pserver_start({broken, fileparts(which('stereo_batch')), demo_dir()});
%! cleanup = onCleanup(@() pserver_finish(server, folder, broken));
%! % 2 local processes: the server's first share is pairs 1 and 2
%! network_set(conns, 'nlocaljobs', 2);
%! lastwarn('');
%! out = [];
%! evalc('out = stereo_batch(pairs, range, ''cluster'', conns);');
%! [warned, id] = lastwarn();
%! try
%!   sclose(conns);
%! catch
%!   % the network closed with the server's process
%! end
%! failed = find(~cellfun(@isempty, {out.error}));
%! assert(isequal(failed, [1 2]), strjoin({out.error}, ' | '));
%! why = 'server 1 (localhost) reported an error while it ran this pair (see the octave_error log in its /tmp)';
%! for i = failed
%!   assert(out(i).error, ['stereo_batch: ' why]);
%! end
%! assert(isequaln({out(3:5).D}, {serial(3:5).D}) && isequaln({out(3:5).C}, {serial(3:5).C}));
%! assert(id, 'stereo:stereo_batch:cluster');
%! assert(warned, ['stereo_batch: ' regexprep(why, ' while it ran this pair', '') ...
%!                 ': the 3 pairs left run on 3 local worker processes']);
