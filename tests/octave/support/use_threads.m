function use_threads(count)
  % USE_THREADS  Sets STEREO_THREADS to the text COUNT, or unsets it when
  % COUNT is empty (the modules then take the machine's cores).
  if (isempty(count))
    unsetenv('STEREO_THREADS');
  else
    setenv('STEREO_THREADS', count);
  end
end
