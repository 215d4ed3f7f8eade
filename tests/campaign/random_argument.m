function [v, isvol] = random_argument(name, position)
  % One argument for a call of `name` at `position`: often of the shape
  % the help text asks for, with special values, a wrong class or a wrong
  % shape mixed in; sometimes the live volume.
  global live big bigq;
  isvol = false;
  u = rand();
  % cloudwrite's file names never come from random text: every file it
  % writes lands in the campaign's folder.
  if (strcmp(name, 'cloudwrite') && position == 1)
    v = file_name(u);
    return;
  end
  % In a tight campaign: outputs that the host cannot allocate.
  if (~isempty(big) && strcmp(name, 'cubetomap') && position == 1 && u < 0.05)
    v = big;
    return;
  end
  if (~isempty(bigq) && strcmp(name, 'nearfind') && position == 2 && u < 0.05)
    v = bigq;
    return;
  end
  if (strncmp(name, 'cube', 4) && name(5) ~= 'm' && position == 1 && u < 0.5 ...
      || strcmp(name, 'cubemerge') && position <= 2 && u < 0.5 || u < 0.04)
    v = live;
    isvol = true;
    return;
  end
  if (strcmp(name, 'paircameras') && u < 0.75)
    v = camera_argument(position);
    return;
  end
  if (u < 0.55)
    v = shaped(name, position);
  elseif (u < 0.85)
    v = numbers(random_size());
  else
    v = odd_value();
    % A stale copy or a forged handle that were accepted would reach the
    % live volume (which may have the stale copy's grid address).
    isvol = isequal(size(v), [2 3]);
  end
  if (rand() < 0.25)
    try
      v = reclass(v);
    catch
      % Some classes do not take every value (complex to integer): keep v.
    end
  end
end

function v = shaped(name, position)
  switch (name)
    case 'cubemake'
      if (rand() < 0.03)
        v = beyond_free_memory();
      else
        v = numbers([1 2]);
      end
    case 'cubefill'
      v = numbers([5 randi([0 6])]);
    case {'cubescore', 'mapgauge'}
      if (position <= 5 && rand() < 0.7)
        v = numbers([6 7]) * huge_or_one();
      elseif (strcmp(name, 'cubescore') && position == 4 && rand() < 0.2)
        v = [3 5];   % not a square window's side
      else
        v = numbers([1 randi([1 3])]);
      end
    case 'cubepick'
      v = numbers([1 randi([0 8])]);
      if (position == 2 && rand() < 0.3)
        % Method 4's vector, its elements about their ranges' ends.
        full = [4, 1.4 * rand() - 0.2, 3 * rand() - 0.2, 4 * randi([0 3]), 1.2 * rand() - 0.1, rand()];
        v = full(1:randi(6));
      end
    case 'cubesweep'
      if (position <= 3 && rand() < 0.7)
        v = numbers([6 7]) * huge_or_one();
      elseif (position == 4 && rand() < 0.4)
        % Per-pixel bands of the images' size (or another), special values
        % mixed in.
        shapes = {[6 7 2], [6 7 2], [7 6 2], [6 7 3]};
        v = numbers(shapes{randi(numel(shapes))});
      elseif (position == 4)
        v = sort(randi([-8 8], 1, 2));
      elseif ((position == 5 || position == 6) && rand() < 0.8)
        choices = {{3, 5, 3, 1, 4, [3 5]}, {1, 2, 3, 40, 0, 2.5}};
        v = choices{position - 4}{randi(numel(choices{position - 4}))};
      elseif (position == 7 && rand() < 0.5)
        flags = {1, 0, true, [], [1 2]};   % the verbose flag: one element
        v = flags{randi(numel(flags))};
      elseif (position == 8 && rand() < 0.7)
        flags = {true, false, 1, 0, -2, NaN, [1 1], 'x'};   % the scored flag
        v = flags{randi(numel(flags))};
      else
        v = numbers([1 1]);
      end
    case 'cubesgm'
      if (position <= 3 && rand() < 0.7)
        v = numbers([6 7]) * huge_or_one();
      elseif (position == 4 && rand() < 0.4)
        shapes = {[6 7 2], [6 7 2], [7 6 2], [6 7 3]};
        v = numbers(shapes{randi(numel(shapes))});
      elseif (position == 4)
        v = sort(randi([-8 8], 1, 2));
      elseif (position == 5 && rand() < 0.8)
        sides = {3, 5, 3, 1, 4, [3 5]};
        v = sides{randi(numel(sides))};
      elseif (position == 6 && rand() < 0.7)
        % [P1 P2 D U] or a prefix, its elements about their ranges' ends;
        % now and then one element too many.
        full = [1.4 * rand() - 0.2, 3 * rand() - 0.2, 4 * randi([0 3]), 1.2 * rand() - 0.1, rand()];
        v = full(1:randi([0 5]));
      elseif (position == 7 && rand() < 0.5)
        flags = {1, 0, true, [], [1 2]};   % the verbose flag: one element
        v = flags{randi(numel(flags))};
      else
        v = numbers([1 1]);
      end
    case 'pairalign'
      if (position <= 2)
        v = numbers([3 4]);
      else
        v = numbers([1 2]);
      end
    case 'nearfind'
      v = numbers([3 randi([0 20])]);
    case 'pairwarp'
      shapes = {[6 7], [6 7 3], [3 3], [1 2], [3 3], [1 randi([0 6])]};
      v = numbers(shapes{min(position, 6)});
    case 'paircameras'
      if (position <= 3)
        v = numbers([3 3]);
      else
        v = numbers([1 3]);
      end
    case 'maptopoints'
      if (position == 1 || rand() < 0.4)
        v = numbers([6 7]);
      else
        v = numbers([3 4]);
      end
    case 'pairpoints'
      shapes = {[2 randi([0 6])], [3 3], [3 3], [1 randi([0 9])]};
      if (position == 5 || (position == 3 && rand() < 0.3))
        texts = {'inverse', 'INVERSE', 'inv', ''};
        v = texts{randi(numel(texts))};
      else
        v = numbers(shapes{min(position, 4)});
      end
    case 'mapcolor'
      if (position == 1)
        v = numbers([6 7]);
      elseif (position == 2)
        v = sort(numbers([1 2]));
      elseif (position == 3)
        texts = {'colorbar', 'ColorBar', 'bar'};
        v = texts{randi(numel(texts))};
      else
        values = {true, false, 1, NaN, [1 1], 'x'};
        v = values{randi(numel(values))};
      end
    case 'cloudwrite'
      v = cloud_argument(position);
    case 'stereo_batch'
      v = batch_argument(position);
    case {'stereo_match', 'mapcrosscheck', 'mapsupport', 'mapsubpixel', 'mapquality'}
      v = matching_argument(name, position);
    otherwise
      v = numbers(random_size());
  end
end

function s = huge_or_one()
  % Now and then pixels whose correlation sums would overflow.
  s = 1;
  if (rand() < 0.1)
    s = 1e200;
  end
end

function v = camera_argument(position)
  % A sound camera matrix, or a rotation and a translation of which many
  % put the cameras back to back, face to face, one behind the other or
  % nearly so: paircameras must refuse those, never return NaN.
  a = pi - 10 ^ -randi([3 12]);
  rotations = {eye(3), diag([1 -1 -1]), diag([-1 1 -1]), diag([-1 -1 1]), ...
               [1 0 0; 0 cos(a) -sin(a); 0 sin(a) cos(a)], ...
               [cos(a) 0 sin(a); 0 1 0; -sin(a) 0 cos(a)], ...
               [cos(2.6) 0 sin(2.6); 0 1 0; -sin(2.6) 0 cos(2.6)]};
  translations = {[-0.1 0 0], [0 -0.1 0], [0 0 0.5], [0 0 -0.5], [0.1 0 0.3], [1e-12 0 1]};
  if (position <= 2)
    v = [700 0 319.5; 0 700 239.5; 0 0 1];
  elseif (position == 3)
    v = rotations{randi(numel(rotations))};
  else
    v = translations{randi(numel(translations))};
  end
end

function v = beyond_free_memory()
  % A size whose grid is above the free memory but below what the heap
  % would still promise (the machine's memory).
  text = fileread('/proc/meminfo');
  avail = str2double(regexp(text, 'MemAvailable:\s*(\d+)', 'tokens', 'once')) * 1024;
  total = str2double(regexp(text, 'MemTotal:\s*(\d+)', 'tokens', 'once')) * 1024;
  v = [1000 ceil((avail + max(total - avail, 0) / 2) / 8 / 1000)];
end

function v = matching_argument(name, position)
  % Images and maps of one small size, a range, option names and values.
  sizes = {[6 7], [6 7], [12 15], [6 7 3]};
  if (position <= 2 || strcmp(name, 'mapsubpixel') && position == 3)
    v = numbers(sizes{randi(numel(sizes))}) * 20 * huge_or_one();
  elseif (position == 3 && strcmp(name, 'stereo_match'))
    v = sort(randi([-6 6], [1 2]));
    if (rand() < 0.3)
      v = numbers([1 2]);
    end
  elseif (strcmp(name, 'stereo_match') && mod(position, 2) == 0)
    options = {'mask', 'count', 'select', 'crosscheck', 'tolerance', 'subpixel', 'verbose', ...
               'Mask', 'other', 'support', 'levels'};
    v = options{randi(numel(options))};
  elseif (strcmp(name, 'stereo_match') && rand() < 0.3)
    v = option_value();
  else
    v = numbers([1 randi([1 4])]);
  end
end

function s = random_size()
  sizes = {[0 0], [1 1], [1 2], [2 1], [2 3], [3 3], [3 4], [4 3], [5 4], [1 8], [8 1], ...
           [3 3 2], [0 5], [5 0], [7 6]};
  s = sizes{randi(numel(sizes))};
end

function v = numbers(sz)
  special = [NaN Inf -Inf -0 1e308 -1e308 4.9e-324 1e-300 2^31 -2^31 2^63 0.5 -0.5 2.5 ...
             -1 1 0 3 pi 65536 32768];
  switch (randi(3))
    case 1
      v = randi([-10 10], sz);
    case 2
      v = randn(sz) * 10 ^ randi([0 3]);
    case 3
      v = rand(sz) * 6;
  end
  if (numel(v) > 0 && rand() < 0.5)
    pick = rand(size(v)) < 0.3;
    v(pick) = special(randi(numel(special), nnz(pick), 1));
  end
end

function v = odd_value()
  global dead;
  forged = dead;
  forged(1) = forged(1) + 64;
  values = {dead, forged, reshape([0 pi 2 2 0 0], 2, 3), reshape([1 pi 6 7 1 0], 2, 3), ...
            [], '', 'cubemake', {1, 2}, struct('a', 1), @sin, true, int8(-3), ...
            single(NaN), 1i, sparse(eye(3)), zeros(2, 3), [0 pi 2 2 0 0], ...
            reshape(1:6, 2, 3), uint64(18446744073709551615), -0, NaN, Inf};
  v = values{randi(numel(values))};
end

function v = reclass(v)
  if (~isnumeric(v))
    return;
  end
  switch (randi(7))
    case 1
      v = single(v);
    case 2
      v = int32(v);
    case 3
      v = logical(v ~= 0 & ~isnan(v));
    case 4
      v = char(mod(abs(v(isfinite(v))), 100) + 32);
    case 5
      v = complex(v, 1);
    case 6
      if (ndims(v) == 2)
        v = sparse(v);
      end
    case 7
      v = uint8(v);
  end
end

function v = batch_argument(position)
  % Pairs of files that do not exist (each pair fails alone, quickly), as
  % a cell or a struct with ranges, a range, then option names and values
  % (stereo_match's and 'threads'). Never 'output' (a random text would
  % become a folder) nor 'workers' or 'cluster' (processes).
  switch (position)
    case 1
      v = repmat({'no_such_left.png', 'no_such_right.png'}, randi([0 3]), 1);
      if (rand() < 0.3)
        ranges = {[], [0 3], [5 1], [-1e9 1e9], 2.5, 'ab'};
        v = struct('left', v(:, 1), 'right', v(:, 2), ...
                   'range', reshape(ranges(randi(numel(ranges), size(v, 1), 1)), [], 1));
      end
    case 2
      v = numbers([1 2]);
    otherwise
      names = {'verbose', 'mask', 'count', 'select', 'crosscheck', 'threads'};
      if (mod(position, 2))
        v = names{randi(numel(names))};
      elseif (rand() < 0.3)
        v = option_value();
      else
        v = numbers([1 randi([1 3])]);
      end
  end
end

function v = option_value()
  % Values that every pair would refuse, that only cubepick would, or that
  % some options take and others refuse (2 and 3: levels, count).
  values = {99, -1, 1.5, [3 1e300 5 0.9], [0 0 1e10 0 0.5 0 7 0], [3 2 5 0.9], 2.9, ...
            NaN, [1 1], struct('mask', {3, 5}), 'verbose', true, 0, 2, 3};
  v = values{randi(numel(values))};
end

function v = file_name(u)
  % A file in the campaign's folder, a folder that does not exist, the
  % folder itself, or a value that is no file name (never text of chance).
  global scratch;
  if (u < 0.6)
    v = fullfile(scratch, sprintf('cloud%d.ply', randi(3)));
  elseif (u < 0.7)
    v = fullfile(scratch, 'no_such_folder', 'cloud.ply');
  elseif (u < 0.8)
    v = scratch;
  else
    values = {[], 1, {scratch}, NaN, true, int8(3)};
    v = values{randi(numel(values))};
  end
end

function v = cloud_argument(position)
  % Points as maps or rows, colours as images or rows of any class, and
  % the encoding options.
  if (position == 2)
    shapes = {[6 7 3], [randi([0 9]) 3], [6 7 2], [3 3 3 2]};
    v = numbers(shapes{randi(numel(shapes))});
  elseif (position == 3 && rand() < 0.7)
    shapes = {[6 7 3], [6 7], [42 3], [randi([0 9]) 3], [5 7 3]};
    v = numbers(shapes{randi(numel(shapes))});
    classes = {'double', 'uint8', 'uint16', 'single', 'logical'};
    c = classes{randi(numel(classes))};
    if (strcmp(c, 'logical'))
      v = v > 0;
    else
      v = cast(v, c);
    end
  else
    texts = {'ascii', 'binary', 'Encoding', 'encoding', 'ASCII', 'utf8'};
    v = texts{randi(numel(texts))};
  end
end
