function text = printed(fn)
  % printed(fn): what calling fn() prints on the command window.
  text = evalc('fn();');
end
