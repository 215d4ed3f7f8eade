function [servers, conns] = pserver_two(folders)
  % pserver_two(FOLDERS): two servers of the parallel package's cluster,
  % server k with the folders FOLDERS{k} (a cell) on its path: server 1 in
  % this network, server 2 in a network and under a host name of its own
  % (one server runs per host name and port), the two linked by a virtual
  % Ethernet pair, 10.77.2.1 on this side and 10.77.2.2 on the other. Their
  % names, stereo-one and stereo-two, come from a private /etc/hosts
  % (mounted over the machine's in this mount namespace only): the servers
  % connect to each other by name. Returns the servers for pserver_stop and
  % the connections. Needs the namespaces that tests/octave/isolated.sh
  % makes (STEREO_ISOLATED is then 'inside').
  if (~strcmp(getenv('STEREO_ISOLATED'), 'inside'))
    error('pserver_two needs a network and a mount namespace of its own (tests/octave/isolated.sh as root)');
  end
  pkg('load', 'parallel');
  hosts = [tempname() '.hosts'];
  copyfile('/etc/hosts', hosts);
  fid = fopen(hosts, 'a');
  fprintf(fid, '10.77.2.1 stereo-one\n10.77.2.2 stereo-two\n');
  fclose(fid);
  run(sprintf('chmod 644 "%s" && mount --bind "%s" /etc/hosts', hosts, hosts));
  [~, holder] = system('unshare --net --uts sleep 1000 >/dev/null 2>&1 & echo $!');
  holder = str2double(holder);
  pause(0.2);
  run(sprintf(['ip link add stereo-a type veth peer name stereo-b netns %d && ' ...
               'ip addr add 10.77.2.1/24 dev stereo-a && ip link set stereo-a up'], holder));
  host = sprintf('stereo-two-%d', getpid());
  run(sprintf(['nsenter -t %d -n -u sh -c "ip link set lo up && ip addr add 10.77.2.2/24 dev stereo-b && ' ...
               'ip link set stereo-b up && hostname %s"'], holder, host));
  servers = [pserver_start(folders{1}, '', gethostname()), ...
             pserver_start(folders{2}, sprintf('nsenter -t %d -n -u', holder), host)];
  servers(2).holder = holder;
  servers(2).hosts = hosts;
  conns = pserver_connect({'stereo-one', 'stereo-two'}, servers, 'the two servers');
end

function run(command)
  [status, text] = system(command);
  if (status ~= 0)
    error('pserver_two: %s: %s', command, strtrim(text));
  end
end
