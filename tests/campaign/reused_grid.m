function reused_grid(seed)
  % Make + drop cycles of a large grid: the heap gives each released grid's
  % address to the next one, so that a copy of the released handle differs
  % from the live one only in its serial. A random volume call on the stale
  % copy must be refused and leave the live volume as it was, and the cycles
  % must keep nothing per released volume (no mapping).
  sz = [2100 2100];   % 35 MB: the heap maps every such grid on its own
  cycles = 40;
  % On one thread: worker threads would map heap areas of their own as the
  % machine's load makes them contend, which no released volume causes.
  saved = getenv('STEREO_THREADS');
  restore = onCleanup(@() restore_threads(saved));
  setenv('STEREO_THREADS', '1');
  img = zeros(sz);
  stale = [];
  for k = 1:cycles
    h = cubemake(sz);
    h = cubefill(h, [k; 0; 1; 0.5; 0]);
    if (~isempty(stale))
      calls = {@() cubefill(stale, [0; 0; 1; 0.5; 0]), @() cubescore(stale, img, img, 3), ...
               @() cubepick(stale, 2), @() cubetomap(stale), @() cubedrop(stale), ...
               @() cubedump(stale), @() cubemerge(stale, h), @() cubemerge(h, stale), ...
               @() cubesweep(stale, img, img, [0 1], 3, 1), @() cubesgm(stale, img, img, [0 1], 3)};
      if (k == 2)
        % Every module called once before the count, so that loading one
        % later (its own mappings) is not taken for a released volume's.
        for c = 1:numel(calls)
          try
            evalc('calls{c}();');
          catch
          end
        end
        maps = mapping_count();
      end
      before = {h + 0, cubedump(h)};
      accepted = true;
      try
        evalc('calls{randi(numel(calls))}();');
      catch
        accepted = false;
      end
      if (accepted)
        error('campaign seed %d: a copy of a released %dx%d volume was accepted (cycle %d)', ...
              seed, sz(1), sz(2), k);
      end
      if (~isequal({h, cubedump(h)}, before))
        error('campaign seed %d: a call on a stale copy changed the volume at its address', seed);
      end
    end
    stale = h + 0;
    cubedrop(h);
  end
  grown = mapping_count() - maps;
  if (grown > 8)
    error('campaign seed %d: %d make + drop cycles left %d mappings behind', seed, cycles, grown);
  end
end

function n = mapping_count()
  n = numel(strfind(fileread('/proc/self/maps'), char(10)));
end

function restore_threads(saved)
  if (isempty(saved))
    unsetenv('STEREO_THREADS');
  else
    setenv('STEREO_THREADS', saved);
  end
end
