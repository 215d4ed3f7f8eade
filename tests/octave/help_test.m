% Every function's help text and the toolbox index are found by help.

%!test
%! names = {'cubemake', 'cubefill', 'cubescore', 'cubepick', 'cubemerge', 'cubetomap', ...
%!          'cubedrop', 'pairalign', 'mapgauge', 'nearfind'};
%! names = [names, {'cubesweep', 'cubedump'}];
%! folder = fileparts(which('cubemake'));
%! index = evalc(['help ' folder]);
%! for k = 1:numel(names)
%!   assert(exist(names{k}), 3);   # the module is what a call reaches
%!   text = evalc(['help ' names{k}]);
%!   for part = {upper(names{k}), [names{k} '('], 'Example'}
%!     assert(! isempty(strfind(text, part{1})), ...
%!            sprintf('help %s lacks "%s"', names{k}, part{1}));
%!   end
%!   assert(! isempty(regexp(index, ['\n\s+' names{k} '\s+- '], 'once')), ...
%!          sprintf('the index lacks %s', names{k}));
%! end
