function h = fresh_volume()
  % A small valid volume with a few hypotheses.
  h = cubemake([6 7]);
  n = 30;
  h = cubefill(h, [randi([0 5], 1, n); randi([0 6], 1, n); randi([-3 3], 1, n); ...
                   rand(1, n); zeros(1, n)]);
end
