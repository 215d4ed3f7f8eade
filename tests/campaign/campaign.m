% Bad-input campaign: calls every deliverable many times with random
% arities, shapes, classes and special values, alongside a valid volume.
% Usage: octave-cli campaign.m TOOLBOX_DIR SUPPORT_DIR SEED CALLS [tight]
% Prints one line "campaign seed S: N calls, N succeeded, N refused, N unclear"
% and exits non-zero when a call stopped without a clear message, a valid
% volume passed along was damaged, a refused call changed it, a stale copy
% reached the volume that reuses its grid address (also over make + drop
% cycles of a large grid, which must leave no mapping behind), paircameras
% returned cameras that are not finite, mapquality gave shares outside
% [0, 1] (quality_in_range.m), cubemake accepted a grid larger
% than the free memory, or a call that must be refused succeeded
% (must_refuse.m). A host crash ends the process itself;
% the runner counts it. With "tight" the process first limits its own
% address space to a little above what it holds, so that the outputs of a
% large volume and a large point set cannot be allocated by the host: such
% calls must end with "Not enough memory" and leave the volume as it was.
args = argv();
addpath(fileparts(mfilename('fullpath')));
addpath(args{1});
addpath(args{2});
seed = str2double(args{3});
calls = str2double(args{4});
rand('state', seed);
randn('state', seed);

names = {'cubemake', 'cubefill', 'cubescore', 'cubepick', 'cubemerge', 'cubetomap', ...
         'cubedrop', 'mapgauge', 'pairalign', 'nearfind', ...
         'pairwarp', 'paircameras', 'maptopoints'};
names = [names, {'cubesweep', 'cubesgm', 'cubedump', 'pairpoints', 'mapcolor', 'cloudwrite'}];
% Modules (3) and the M-files beside them (2).
present = cellfun(@(n) any(exist(n) == [2 3]), names);
names = names(present);
% The matching functions: M-files over the modules, mapsubpixel, and the
% measure of a map against its truth.
matching = {'stereo_match', 'mapcrosscheck', 'mapsupport', 'mapsubpixel', 'mapquality'};
names = [names, matching(cellfun(@(n) any(exist(n) == [2 3]), matching))];
% Many pairs at once (M-code).
if (exist('stereo_batch') == 2)
  names{end + 1} = 'stereo_batch';
end

global live dead big bigq scratch;
% cloudwrite's files: in a folder of the campaign's own, removed at the end.
scratch = tempname();
mkdir(scratch);
% A copy of a volume taken before it was released; the live volume, of the
% same size, is made next, so that it may get the released grid's address.
dead = fresh_volume();
copy = dead + 0;
cubedrop(dead);
dead = copy;
live = fresh_volume();
big = [];
bigq = [];
if (numel(args) >= 5 && strcmp(args{5}, 'tight'))
  big = cubefill(cubemake([6000 6000]), [0; 0; 1; 0.5; 0]);
  bigq = zeros(2e7, 3);
  vm = str2double(regexp(fileread('/proc/self/status'), 'VmSize:\s*(\d+)', 'tokens', 'once'));
  system(sprintf('prlimit --pid %d --as=%d', getpid(), (vm + 200 * 1024) * 1024));
end
succeeded = 0;
refused = 0;
unclear = 0;
for k = 1:calls
  name = names{randi(numel(names))};
  nin = randi([0 7]);
  if (strcmp(name, 'cubesweep'))
    nin = randi([0 8]);   % up to its scored flag
  end
  if (strcmp(name, 'paircameras') && rand() < 0.5)
    nin = 4;   % a whole calibration, often a degenerate one
  end
  if (strcmp(name, 'mapquality') && rand() < 0.5)
    nin = 2;   % a map and its truth, often of one size
  end
  nout = randi([0 3]);
  in = cell(1, nin);
  uses = false;
  for i = 1:nin
    [in{i}, isvol] = random_argument(name, i);
    uses = uses | isvol;
  end
  if (uses)
    before = {live + 0, cubepeek(live)};
  end
  counted = strcmp(name, 'stereo_match') && exist('cubecount') == 3;
  if (counted)
    alive = cubecount();
  end
  try
    fn = str2func(name);
    % Named outputs, as a user writes them ([out{:}] = ... would let a
    % function give fewer outputs than asked for).
    if (nout == 0)
      evalc('fn(in{:});');
    else
      outputs = sprintf('o%d, ', 1:nout);
      evalc(['[' outputs(1:end - 2) '] = fn(in{:});']);
    end
    succeeded = succeeded + 1;
    stale = strncmp(name, 'cube', 4) && ~strcmp(name, 'cubemake') && nin >= 1 && ...
            (isequal(in{1}, dead) || strcmp(name, 'cubemerge') && nin >= 2 && isequal(in{2}, dead));
    if (stale)
      error('campaign seed %d call %d: %s accepted a copy of a released volume', seed, k, name);
    end
    if (strcmp(name, 'paircameras') && nout >= 1 && ~all(isfinite(o1(:))))
      error('campaign seed %d call %d: paircameras returned cameras that are not finite', seed, k);
    end
    if (strcmp(name, 'mapquality') && nout >= 1 && ~quality_in_range(o1))
      error('campaign seed %d call %d: mapquality gave shares outside [0, 1]', seed, k);
    end
    if (strcmp(name, 'cubemake') && nin == 1 && above_free_memory(in{1}))
      error('campaign seed %d call %d: cubemake accepted a grid above the free memory', seed, k);
    end
    why = must_refuse(name, in, nout);
    if (~isempty(why))
      error('campaign seed %d call %d: %s accepted %s', seed, k, name, why);
    end
  catch err
    if (~isempty(strfind(err.message, 'campaign seed')))
      rethrow(err);
    end
    msg = err.message;
    % An M-file refuses with an identifier of its own (or the host's own
    % refusal of a call with too many inputs or outputs), never through an
    % error of the code under its checks.
    mfile_slip = exist(name) == 2 && ~strncmp(err.identifier, 'stereo:', 7) ...
                 && ~strcmp(err.identifier, 'Octave:invalid-fun-call');
    % A module refuses only through its own checks, each with an
    % identifier (never the host's complaint about an output not given),
    % except nearfind, whose contract ignores outputs beyond its two.
    module_slip = exist(name) == 3 && ~strncmp(err.identifier, 'stereo:', 7) && ...
                  ~(strcmp(name, 'nearfind') && nout > 2);
    if (isempty(msg) || ~isempty(strfind(msg, 'Internal error')) || mfile_slip || module_slip)
      unclear = unclear + 1;
      fprintf('unclear: seed %d call %d %s: "%s"\n', seed, k, name, msg);
    else
      refused = refused + 1;
    end
    % A refused call changes nothing, whatever it was asked.
    if (uses && isequal(live, zeros(2, 3)))
      error('campaign seed %d call %d %s: a refused call released the volume', seed, k, name);
    elseif (uses && ~isequal({live, cubepeek(live)}, before))
      error('campaign seed %d call %d %s: a refused call changed the volume', seed, k, name);
    end
  end
  if (uses)
    check_live(seed, k, name);
  end
  if (~isempty(big) && any(cellfun(@(a) isequal(a, big), in)))
    check_big(seed, k, name);
  end
  if (counted && cubecount() ~= alive)
    error('campaign seed %d call %d %s: volumes left alive', seed, k, name);
  end
end
% Huge grids that hold little (beyond what the tight seed's address space
% allows).
if (isempty(big))
  huge_grid(seed);
  reused_grid(seed);
end
release_live();
if (exist('OCTAVE_VERSION', 'builtin'))
  confirm_recursive_rmdir(false);
end
rmdir(scratch, 's');
if (~isempty(big))
  cubedrop(big);
end
fprintf('campaign seed %d: %d calls, %d succeeded, %d refused, %d unclear\n', ...
       seed, calls, succeeded, refused, unclear);
exit(double(unclear > 0));
