function conns = pserver_connect(hosts, servers, what)
  % conns = pserver_connect(HOSTS, SERVERS, WHAT): pconnect to the servers
  % of pserver_start on HOSTS (a cell of host names), again every 0.25 s for
  % up to a minute while they start; when none comes, stops SERVERS and
  % fails with 'no connection to WHAT: ' and pconnect's last error.
  why = '';
  for k = 1:240
    try
      conns = pconnect(hosts, struct('use_tls', false));
      return;
    catch err
      why = err.message;
      pause(0.25);
    end
  end
  for server = servers
    pserver_stop(server);
  end
  error('no connection to %s: %s', what, why);
end
