function [server, conns] = pserver_start(folders, enter, host)
  % pserver_start(FOLDERS): starts one server of the parallel package's
  % cluster on this machine, with FOLDERS (a cell of folders) on its path,
  % and connects to it through 127.0.0.1 (the name 'localhost'). Returns
  % the server for pserver_stop (its process id, from its pid file, and
  % the log files it may leave in /tmp) and the connections.
  % pserver_start(FOLDERS, ENTER, HOST) starts it through ENTER (a command
  % prefix that enters a namespace, '' for none) where its host name is
  % HOST, and connects only when asked for the connections.
  % The server refuses to run as root: as root it runs as the unprivileged
  % user 65534. Without TLS: the server is reachable only where the test
  % runs (tests/octave/isolated.sh gives it a network of its own).
  % Waits at most 60 s for the pid file and 60 s for the connection: a
  % server starts in well under a second, but far later on a machine whose
  % cores all run other tests.
  pkg('load', 'parallel');
  if (nargin < 2)
    enter = '';
    host = gethostname();
  end
  pidfile = sprintf('/tmp/.octave-%s.pid', host);
  logs = sprintf('/tmp/octave_error-%s*.log', host);
  listing = dir(logs);
  server = struct('pid', [], 'logs', logs, 'before', {{listing.name}}, 'copies', '', ...
                  'pidfile', pidfile, 'holder', [], 'hosts', '');
  if (exist(pidfile, 'file'))
    error('a server of host name %s already runs (%s): not touching it', host, pidfile);
  end
  program = '/usr/libexec/octave-pserver';
  if (~exist(program, 'file'))
    program = file_in_path(getenv('PATH'), 'octave-pserver');
  end
  user = '';
  copies = '';
  if (getuid() == 0)
    user = 'setpriv --reuid=65534 --regid=65534 --clear-groups';
    % That user may not reach the folders (a checkout below a private
    % folder): it reads copies in a folder open to it.
    copies = tempname();
    mkdir(copies);
    for k = 1:numel(folders)
      copy = fullfile(copies, sprintf('%d', k));
      copyfile(folders{k}, copy);
      folders{k} = copy;
    end
    system(sprintf('chmod -R a+rX "%s"', copies));
  end
  server.copies = copies;
  if (isempty(enter))
    wait_for_ports();
  end
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  cmd = sprintf('%s env OCTAVE_PATH="%s" %s "%s" --octave-binary="%s" --no-auth >/dev/null 2>&1', ...
                enter, strjoin(folders, pathsep()), user, program, octave);
  if (system(cmd) ~= 0)
    error('the server did not start: %s', cmd);
  end
  for k = 1:600
    if (exist(pidfile, 'file'))
      server.pid = str2double(fileread(pidfile));
      if (isfinite(server.pid))
        break;
      end
    end
    pause(0.1);
  end
  if (isempty(server.pid) || ~isfinite(server.pid))
    error('the server wrote no pid file %s', pidfile);
  end
  if (nargout < 2)
    return;
  end
  conns = pserver_connect({'localhost'}, server, 'the server');
end

function wait_for_ports()
  % The server binds its ports (12501 for data, 12502 for commands) without
  % taking them over from sockets of an earlier server in this network that
  % still hold them (TIME_WAIT lasts a minute): it would exit at once. Waits
  % at most 90 s for both to be free.
  ports = {'30D5', '30D6'};
  for k = 1:900
    held = false;
    tables = {'/proc/net/tcp', '/proc/net/tcp6'};
    for t = 1:numel(tables)
      if (exist(tables{t}, 'file'))
        local = regexp(fileread(tables{t}), '^\s*\d+:\s+[0-9A-F]+:([0-9A-F]{4})\s', 'tokens', 'lineanchors');
        for i = 1:numel(local)
          held = held || any(strcmp(local{i}{1}, ports));
        end
      end
    end
    if (~held)
      return;
    end
    pause(0.1);
  end
end
