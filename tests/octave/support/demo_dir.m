function d = demo_dir()
  % demo_dir(): the folder of the matching-run demo in the source tree.
  d = fullfile(fileparts(fileparts(fileparts(fileparts(mfilename('fullpath'))))), 'demo');
end
