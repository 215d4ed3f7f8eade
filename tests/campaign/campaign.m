% Bad-input campaign: calls every deliverable many times with random
% arities, shapes, classes and special values, alongside a valid volume.
% Usage: octave-cli campaign.m TOOLBOX_DIR SUPPORT_DIR SEED CALLS
% Prints one line "campaign seed S: N calls, N succeeded, N refused, N unclear"
% and exits non-zero when a call stopped without a clear message or a valid
% volume passed along was damaged. A host crash ends the process itself;
% the runner counts it.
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
names = [names, {'cubesweep', 'cubedump'}];
% Modules (3) and the M-files beside them (2).
present = cellfun(@(n) any(exist(n) == [2 3]), names);
names = names(present);
% The matching functions: M-files over the modules, and mapsubpixel.
matching = {'stereo_match', 'mapcrosscheck', 'mapsupport', 'mapsubpixel'};
names = [names, matching(cellfun(@(n) any(exist(n) == [2 3]), matching))];

global live dead;
live = fresh_volume();
% A copy of a volume taken before it was released. Of another size than
% the live one: a new live volume whose grid lands at the released one's
% address would make the copy name it again.
dead = cubemake([5 9]);
copy = dead + 0;
cubedrop(dead);
dead = copy;
succeeded = 0;
refused = 0;
unclear = 0;
for k = 1:calls
  name = names{randi(numel(names))};
  nin = randi([0 7]);
  nout = randi([0 3]);
  in = cell(1, nin);
  uses = false;
  for i = 1:nin
    [in{i}, isvol] = random_argument(name, i);
    uses = uses | isvol;
  end
  counted = strcmp(name, 'stereo_match') && exist('cubecount') == 3;
  if (counted)
    alive = cubecount();
  end
  try
    out = cell(1, nout);
    fn = str2func(name);
    evalc('[out{:}] = fn(in{:});');
    succeeded++;
  catch err
    msg = err.message;
    % An M-file refuses with an identifier of its own (or the host's own
    % refusal of a call with too many inputs or outputs), never through an
    % error of the code under its checks.
    mfile_slip = exist(name) == 2 && ! strncmp(err.identifier, 'stereo:', 7) ...
                 && ! strcmp(err.identifier, 'Octave:invalid-fun-call');
    if (isempty(msg) || ! isempty(strfind(msg, 'Internal error')) || mfile_slip)
      unclear++;
      printf('unclear: seed %d call %d %s: "%s"\n', seed, k, name, msg);
    else
      refused++;
    end
  end
  if (uses)
    check_live(seed, k, name);
  end
  if (counted && cubecount() != alive)
    error('campaign seed %d call %d %s: volumes left alive', seed, k, name);
  end
end
% Huge grids that hold little.
huge_grid(seed);
release_live();
printf('campaign seed %d: %d calls, %d succeeded, %d refused, %d unclear\n', ...
       seed, calls, succeeded, refused, unclear);
exit(double(unclear > 0));
