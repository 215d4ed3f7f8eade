% Stereo toolbox: dense two-view stereo matching.
%
% Disparity volume
%   cubemake   - Create an empty disparity volume for a base image.
%   cubefill   - Add disparity hypotheses to a disparity volume.
%   cubesweep  - Add the best correlation peaks of every pixel to a volume.
%   cubesgm    - Add the semi-global match of every pixel to a volume.
%   cubedump   - The 5-row representation of every hypothesis of a volume.
%   cubescore  - Multiply every hypothesis by the correlation of its windows.
%   cubepick   - Select the matches of a disparity volume.
%   cubemerge  - Unite two disparity volumes.
%   cubetomap  - Read the disparity and score maps out and release the volume.
%   cubedrop   - Release a disparity volume.
%
% Matching in one call
%   stereo_match   - Dense sub-pixel disparity map of a rectified pair.
%   mapcrosscheck  - Left-right consistency check of two disparity maps.
%   mapsupport     - Keep the matches that their neighbours support.
%   mapsubpixel    - Refine an integer disparity map to sub-pixel disparities.
%   mapquality     - How good a disparity map is against its ground truth.
%
% Geometry and regression
%   pairalign  - Rectify a camera pair.
%   paircameras - The cameras of a calibrated pair, ready for pairalign.
%   pairwarp   - Resample a raw image into its rectified image.
%   pairpoints - Raw pixel positions of a camera to its rectified image, and back.
%   maptopoints - The 3-D points of a disparity map of a rectified pair.
%   mapgauge   - Per-pixel least-squares coefficient along a disparity map.
%   nearfind   - Closest points of one 3-D point set in another.
%
% Pictures and files
%   mapcolor   - A colour picture of a disparity map, for imwrite.
%   cloudwrite - Write 3-D points, with or without colours, to a PLY file.
%
% Many pairs
%   stereo_batch - Match many image pairs, on local workers or a cluster.
%
% Errors
%   Every error has an identifier stereo:<function>:<cause>, such as
%   stereo:cubefill:representation, so that a script can catch by cause
%   (err.identifier); the message says the rest. Causes: inputs, outputs,
%   volume, size, representation, verbose, scored, parameters, images,
%   mask, magnitude, camera, pointsets, memory, list, interrupted (Ctrl-C
%   during a long call), and for the located
%   reports of the shared modules their code's cause (file, format,
%   length, index, windows, unimplemented, failed); internal for a fault of
%   the toolbox.
%   The geometry, picture and file functions add theirs (nargs, map,
%   pixels, rectified, frame, homography, distortion, points, option,
%   range, file, colours, write), each listed in its help.
%
% A typical run, on a pair whose true disparity is 2 everywhere:
%   I1 = rand(40, 50);
%   I2 = circshift(I1, [0 -2]);       % I2(r, c - 2) = I1(r, c)
%   h = cubemake(size(I1));
%   h = cubesweep(h, I1, I2, [0 8], 5, 3);   % 3 peaks per pixel, disparities 0..8
%   h = cubescore(h, I1, I2, 5);
%   h = cubepick(h, []);
%   [D, C] = cubetomap(h);
%   all(all(D(3:38, 5:48) == 2))      % true: 2 wherever both windows fit
