function [opts, range, own] = match_options(range, args, names)
  % MATCH_OPTIONS  The checks of stereo_match's range and options, shared by
  % stereo_match and stereo_batch so that a batch refuses once, before its
  % first pair, what every pair would refuse.
  %
  %   [OPTS, RANGE] = match_options(RANGE, ARGS)
  %   [OPTS, RANGE, OWN] = match_options(RANGE, ARGS, NAMES)
  %
  %   ARGS is the cell of options as the caller got them: name-value pairs
  %   (a lone 'verbose', at the end or before another name, means true) or
  %   one scalar struct. OPTS holds every option of stereo_match, checked,
  %   with the defaults where not given; RANGE is [DMIN DMAX] as a double
  %   row. NAMES (a cell of lower-case names) are the caller's own options:
  %   they come back unchecked as the fields of OWN. Every error has the
  %   identifier stereo:stereo_match:WHAT and a message that starts with
  %   "stereo_match: ".
  if (nargin < 3)
    names = {};
  end
  range = check_range(range);
  pairs = option_pairs(args);
  opts = struct('mask', 5, 'count', 3, 'select', [3 20 5 0.9], 'crosscheck', true, ...
                'tolerance', 1, 'support', [2 4], 'subpixel', true, 'verbose', false, ...
                'levels', [], 'semiglobal', []);
  own = struct();
  for k = 1:2:numel(pairs)
    name = lower(pairs{k});
    if (any(strcmp(name, names)))
      own.(name) = pairs{k + 1};
    elseif (isfield(opts, name))
      opts.(name) = pairs{k + 1};
    else
      error('stereo:stereo_match:option', 'stereo_match: unknown option "%s"', pairs{k});
    end
  end
  opts = check_values(opts);
end

function range = check_range(range)
  % Disparities are 16-bit in the volume.
  if (~isnumeric(range) || ~isreal(range) || numel(range) ~= 2 ...
      || any(~isfinite(range)) || any(range ~= fix(range)) || range(1) > range(2) ...
      || range(1) < -32768 || range(2) > 32767)
    error('stereo:stereo_match:range', ...
          'stereo_match: the range must be [DMIN DMAX], integers from -32768 to 32767 with DMIN <= DMAX');
  end
  range = double(range(:)');
end

function pairs = option_pairs(args)
  % The options as one row of name-value pairs, names checked to be text.
  if (numel(args) == 1 && isstruct(args{1}))
    given = args{1};
    if (~isscalar(given))
      error('stereo:stereo_match:option', 'stereo_match: an OPTIONS struct must be scalar');
    end
    pairs = [fieldnames(given)'; struct2cell(given)'];
    pairs = pairs(:)';
    return;
  end
  pairs = {};
  k = 1;
  while (k <= numel(args))
    name = args{k};
    if (~(ischar(name) && size(name, 1) == 1))
      error('stereo:stereo_match:option', 'stereo_match: unknown option %s', disp_name(name));
    end
    if (strcmpi(name, 'verbose') && (k == numel(args) || ischar(args{k + 1})))
      pairs(end + 1:end + 2) = {name, true};
      k = k + 1;
    elseif (k == numel(args))
      error('stereo:stereo_match:option', 'stereo_match: option "%s" has no value', name);
    else
      pairs(end + 1:end + 2) = args(k:k + 1);
      k = k + 2;
    end
  end
end

function opts = check_values(opts)
  m = opts.mask;
  if (~isnumeric(m) || ~isreal(m) || isempty(m) || any(~isfinite(m(:))) ...
      || any(m(:) ~= fix(m(:))) || any(m(:) < 3) || any(mod(m(:), 2) ~= 1))
    error('stereo:stereo_match:mask', ...
          'stereo_match: mask must be odd window sides of at least 3');
  end
  opts.mask = double(m(:)');
  n = opts.count;
  if (~isnumeric(n) || ~isreal(n) || ~isscalar(n) || ~isfinite(n) || n ~= fix(n) || n < 1)
    error('stereo:stereo_match:count', 'stereo_match: count must be an integer of at least 1');
  end
  opts.count = double(n);
  opts.select = check_select(opts.select);
  p = opts.support;
  if (~isnumeric(p) || ~isreal(p) || ~(isempty(p) || numel(p) == 2) ...
      || any(~isfinite(p(:))) || any(p(:) ~= fix(p(:))) || any(p(:) < 0))
    error('stereo:stereo_match:support', ...
          'stereo_match: support must be [RADIUS COUNT], integers, or [] for none');
  end
  opts.support = double(p(:)');
  for name = {'crosscheck', 'subpixel', 'verbose'}
    v = opts.(name{1});
    if (~((islogical(v) || isnumeric(v)) && isscalar(v) && isreal(v) && ~isnan(v)))
      error('stereo:stereo_match:option', 'stereo_match: %s must be true or false', name{1});
    end
    opts.(name{1}) = logical(v);
  end
  v = opts.levels;
  if (~isempty(v) && (~isnumeric(v) || ~isreal(v) || ~isscalar(v) || ~isfinite(v) ...
                      || v ~= fix(v) || v < 1))
    error('stereo:stereo_match:levels', ...
          'stereo_match: levels must be a positive integer, or [] for automatic');
  end
  opts.levels = double(v);
  t = opts.tolerance;
  if (~isnumeric(t) || ~isreal(t) || ~isscalar(t) || isnan(t) || t < 0)
    error('stereo:stereo_match:tolerance', ...
          'stereo_match: tolerance must be a number of pixels, 0 or more');
  end
  opts.tolerance = double(t);
  opts.semiglobal = check_semiglobal(opts.semiglobal);
end

function p = check_semiglobal(p)
  % cubesgm's parameter vector [P1 P2 D U], any prefix; [] for none. A
  % given vector is checked as cubesgm checks it.
  if (isempty(p))
    p = [];
    return;
  end
  text = ['stereo_match: semiglobal must be [P1 P2 D U] (0 <= P1 <= P2 <= 1e6, ' ...
          'D 4 or 8, 0 <= U < 1), a prefix of it, or [] for none'];
  if (~isnumeric(p) || ~isreal(p) || numel(p) > 4 || any(~isfinite(p(:))))
    error('stereo:stereo_match:semiglobal', text);
  end
  p = double(p(:)');
  full = [0.1 1 8 0.2];
  full(1:numel(p)) = p;
  if (numel(p) < 2)
    full(2) = max(full(2), 0);
  end
  if (full(1) < 0 || full(1) > 1e6 || full(2) < full(1) || full(2) > 1e6 ...
      || ~any(fix(full(3)) == [4 8]) || full(4) < 0 || full(4) >= 1)
    error('stereo:stereo_match:semiglobal', text);
  end
end

function s = check_select(s)
  % cubepick's own refusals, and the methods it knows (any other only
  % prints a line and selects nothing: an empty map).
  if (~isnumeric(s) || ~isreal(s) || isempty(s) || any(~isfinite(s(:))))
    error('stereo:stereo_match:select', ...
          'stereo_match: select must be a finite cubepick parameter vector');
  end
  s = double(s(:)');
  method = fix(s(1));
  if (~any(method == [0 2 3 4]))
    error('stereo:stereo_match:select', ...
          'stereo_match: select''s method (its first element) must be 0, 2, 3 or 4, not %g', s(1));
  end
  % The elements cubepick reads as integers: method 0 with 8 elements,
  % method 3 with 4 (otherwise it takes its defaults).
  whole = 1;
  if (method == 0 && numel(s) == 8)
    whole = [1 3 7];
  elseif (method == 3 && numel(s) == 4)
    whole = [1 2 3];
  end
  for i = whole
    if (fix(s(i)) < -2147483648 || fix(s(i)) > 2147483647)
      error('stereo:stereo_match:select', ...
            'stereo_match: select''s element %d must be within the integer range', i);
    end
  end
end

function s = disp_name(name)
  if (ischar(name))
    s = ['"' name '"'];
  else
    s = sprintf('(a %s)', class(name));
  end
end
