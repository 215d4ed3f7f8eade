% Every function's help text and the toolbox index are found by help.

%!test
%! names = {'cubemake', 'cubefill', 'cubescore', 'cubepick', 'cubemerge', 'cubetomap', ...
%!          'cubedrop', 'pairalign', 'mapgauge', 'nearfind', 'pairwarp'};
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

%!test  # the functions written in M-code: their help and a place in the index
%! folder = fileparts(which('cubemake'));
%! index = evalc(['help ' folder]);
%! for name = {'paircameras', 'maptopoints'}
%!   assert(exist(name{1}), 2);
%!   assert(strcmp(fileparts(which(name{1})), folder));
%!   text = evalc(['help ' name{1}]);
%!   for part = {upper(name{1}), [name{1} '('], 'Example'}
%!     assert(! isempty(strfind(text, part{1})), sprintf('help %s lacks "%s"', name{1}, part{1}));
%!   end
%!   assert(! isempty(regexp(index, ['\n\s+' name{1} '\s+- '], 'once')), ...
%!          sprintf('the index lacks %s', name{1}));
%! end
