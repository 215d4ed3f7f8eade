% text = options_text(options): stereo_match's options as a user writes
% them, in backticks for a Markdown table; "defaults" for none. The bench
% scripts' recipe rows use it.
function text = options_text(options)
  text = 'defaults';
  if (isempty(options))
    return;
  end
  parts = cell(1, numel(options));
  for k = 1:numel(options)
    if (ischar(options{k}))
      parts{k} = sprintf('''%s''', options{k});
    else
      parts{k} = mat2str(options{k});
    end
  end
  text = ['`' strjoin(parts, ', ') '`'];
end
