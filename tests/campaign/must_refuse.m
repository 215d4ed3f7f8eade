function why = must_refuse(name, in, nout)
  % The reason a call of `name` with inputs `in` and `nout` outputs must be
  % refused, or '' when it may succeed: more outputs than the function
  % gives, a window side of more than one element, a verbose flag of
  % cubesweep or cubesgm that is not one element, bands of theirs that are
  % not an M x N x 2 double array of integers or NaN, more than 4
  % parameters of cubesgm, or pixels whose correlation sums could overflow
  % (the correlating modules).
  why = '';
  most = struct('cubesweep', 1, 'cubesgm', 2, 'cubedump', 1, 'cubescore', 1, 'mapsubpixel', 2, ...
                'pairwarp', 1);
  if (isfield(most, name) && nout > most.(name))
    why = sprintf('%d outputs', nout);
    return;
  end
  sides = struct('cubesweep', 5, 'cubesgm', 5, 'cubescore', 4, 'mapsubpixel', 4);
  if (isfield(sides, name) && numel(in) >= sides.(name) && numel(in{sides.(name)}) > 1)
    why = 'a window side of several elements';
    return;
  end
  sweeps = any(strcmp(name, {'cubesweep', 'cubesgm'}));
  if (strcmp(name, 'cubesgm') && numel(in) >= 6 && numel(in{6}) > 4)
    why = 'more than 4 parameters';
    return;
  end
  if (sweeps && numel(in) >= 7 && numel(in{7}) ~= 1)
    why = 'a verbose flag that is not one element';
    return;
  end
  if (sweeps && numel(in) >= 4 && ndims(in{4}) == 3)
    bands = double(in{4});
    whole = isnan(bands) | (bands == fix(bands) & abs(bands + 0.5) <= 32767.5);
    if (~isequal(size(in{4}), [size(in{2}) 2]) || ~isa(in{4}, 'double') || ~isreal(in{4}) ...
        || ~all(whole(:)))
      why = 'bands not an M x N x 2 double array of integers or NaN';
      return;
    end
  end
  images = struct('cubesweep', [2 3], 'cubesgm', [2 3], 'cubescore', [2 3], 'mapsubpixel', [2 3]);
  if (isfield(images, name) && numel(in) >= 3)
    at = images.(name);
    m = [magnitude(in{at(1)}), magnitude(in{at(2)})];
    % Far beyond the bound, whatever the window side.
    if (any(m > 1e160) || prod(m) > 1e160)
      why = 'pixels whose correlation sums overflow';
    end
  end
end

function m = magnitude(image)
  m = 0;
  if (isnumeric(image) && isreal(image) && ~issparse(image) && ~isempty(image))
    v = abs(double(image(:)));
    v = v(isfinite(v));
    if (~isempty(v))
      m = max(v);
    end
  end
end
