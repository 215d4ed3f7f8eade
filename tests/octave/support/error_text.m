function text = error_text(fn, varargin)
  % error_text(fn, ...): the message of the error that fn(...) raises, ''
  % when it returns. A function file, so that worker processes and servers
  % can be handed it.
  text = '';
  try
    fn(varargin{:});
  catch err
    text = err.message;
  end
end
