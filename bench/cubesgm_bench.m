% cubesgm's time on the Aloe pair at half size (bench_pair's 8-bit grey,
% range 16..111, mask 5): the whole range, and bands of 9 disparities
% around the truth (what a pyramid's finer level asks), on one thread and
% on all cores; medians of RUNS calls after a warm-up, each call timed
% alone on a fresh volume. Prints one Markdown row per case.
% Usage (from the repository root, after scripts/setup.sh):
%   octave-cli --eval "addpath build/toolbox demo bench; cubesgm_bench(5)"
function cubesgm_bench(runs)
  if (nargin < 1)
    runs = 5;
  end
  [ignored1, ignored2, range, G1, G2] = bench_pair('cubesgm_bench');
  [ignored3, ignored4, truth] = aloe_pair();
  centre = round(truth);
  centre(isnan(centre)) = round(mean(range));
  bands = cat(3, max(centre - 4, range(1)), min(centre + 4, range(2)));
  P = [0.1 1 8 0.2];
  cases = {'range 16..111', range; 'bands of 9 around the truth', bands};
  fprintf('| RANGE | threads | labels | time (median of %d) |\n|---|---|---|---|\n', runs);
  for k = 1:size(cases, 1)
    for threads = {'1', ''}
      setenv('STEREO_THREADS', threads{1});
      times = zeros(1, runs + 1);
      for i = 1:runs + 1
        h = cubemake(size(G1));
        t = tic();
        h = cubesgm(h, G1, G2, cases{k, 2}, 5, P);
        times(i) = toc(t);
        cubedrop(h);
      end
      h = cubemake(size(G1));
      text = evalc('h = cubesgm(h, G1, G2, cases{k, 2}, 5, P, 1);');
      cubedrop(h);
      labels = sscanf(text(strfind(text, 'Summed path costs of ') + 21:end), '%d', 1);
      name = threads{1};
      if (isempty(name))
        name = sprintf('all (%d)', core_count());
      end
      fprintf('| %s | %s | %d | %.1f ms |\n', cases{k, 1}, name, labels, 1000 * median(times(2:end)));
    end
  end
  setenv('STEREO_THREADS', '');
end
