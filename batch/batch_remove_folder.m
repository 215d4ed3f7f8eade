function batch_remove_folder(folder)
  % BATCH_REMOVE_FOLDER  Removes FOLDER and everything in it, without
  %   asking; nothing when there is no such folder. stereo_batch's
  %   temporary folders, and the benchmarks', go this way.
  if (isfolder(folder))
    if (exist('OCTAVE_VERSION', 'builtin'))
      confirm_recursive_rmdir(false, 'local');
    end
    rmdir(folder, 's');
  end
end
