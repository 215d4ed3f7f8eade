% The matching-run demo, on pairs given as matrices and as image files.

%!test  # a generated pair: most non-occluded pixels matched, few of them wrong
%! addpath(demo_dir());
%! [L, R, truth, occluded] = make_stereo_pair(120, 160, 3);
%! assert(size(L), [120 160]);
%! assert(all(truth(:) >= 0 & truth(:) <= 63));
%! figure_file = [tempname() '.png'];
%! evalc('r = stereo_demo(L, R, [0 63], ''figure'', figure_file);');
%! good = ! occluded & r.score != -1;
%! assert(nnz(good) / nnz(! occluded) > 0.9);
%! assert(nnz(abs(r.disparity(good) - truth(good)) > 1) / nnz(good) < 0.05);
%! info = imfinfo(figure_file);
%! assert([info.Height info.Width], [240 320]);
%! delete(figure_file);

%!test  # colour image files are read and turned to grey
%! addpath(demo_dir());
%! [L, R] = make_stereo_pair(60, 80, 4);
%! left = [tempname() '.png'];
%! right = [tempname() '.png'];
%! scale = @(x) uint8(min(max(x, 0), 255));
%! imwrite(repmat(scale(L), [1 1 3]), left);
%! imwrite(repmat(scale(R), [1 1 3]), right);
%! evalc('from_files = stereo_demo(left, right, [0 63], ''figure'', '''');');
%! evalc('from_matrices = stereo_demo(double(scale(L)), double(scale(R)), [0 63], ''figure'', '''');');
%! delete(left);
%! delete(right);
%! assert(from_files.disparity, from_matrices.disparity);
%! assert(! isfield(from_files, 'density'));
