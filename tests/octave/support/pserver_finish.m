function pserver_finish(held, varargin)
  % pserver_finish(HELD, FOLDER, ...): the end of a cluster test. Stops the
  % servers of pserver_start or pserver_two in HELD, either those servers
  % or a containers.Map whose 'server' entry holds them ([] when none runs,
  % and [] after), and removes those of the FOLDERs that exist.
  if (isa(held, 'containers.Map'))
    servers = held('server');
    held('server') = [];
  else
    servers = held;
  end
  for server = servers
    pserver_stop(server);
  end
  for k = 1:numel(varargin)
    if (isfolder(varargin{k}))
      remove_folder(varargin{k});
    end
  end
end
