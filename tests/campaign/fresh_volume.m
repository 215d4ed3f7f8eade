function h = fresh_volume()
  % A small valid volume with a few hypotheses. Its grid never lies where
  % the released volume's grid lay: the heap hands freed blocks out again,
  % and a grid at that address with the same sizes and an empty spare list
  % would make the stale copy `dead` name it.
  global dead;
  h = make_volume();
  if (! isempty(dead) && h(1, 1) == dead(1, 1))
    other = make_volume();   % made while h still holds the old address
    cubedrop(h);
    h = other;
  end
end

function h = make_volume()
  h = cubemake([6 7]);
  n = 30;
  h = cubefill(h, [randi([0 5], 1, n); randi([0 6], 1, n); randi([-3 3], 1, n); ...
                   rand(1, n); zeros(1, n)]);
end
