% CUBESGM  Add the semi-global match of every pixel to a disparity volume.
%
%   H = cubesgm(H, BASE, SECOND, RANGE, MASK)
%   H = cubesgm(H, BASE, SECOND, RANGE, MASK, P)
%   H = cubesgm(H, BASE, SECOND, RANGE, MASK, P, VERBOSE)
%   [H, DS] = cubesgm(...)
%
%   Semi-global matching over every disparity a pixel can pair, straight
%   from the images. Every pixel (r, c) of the base image at least
%   m = (MASK - 1) / 2 pixels from every border (rows and columns from 0)
%   takes as its labels every disparity d of RANGE whose second window,
%   centred on (r, c - d), lies inside SECOND (m <= c - d <= N - 1 - m).
%   Label d costs 1 - v, v = rho clipped to [-1, 1] (NaN counts as -1),
%   rho = single(CorrCoeff) of the two MASK x MASK windows, exactly the
%   value cubescore gives a hypothesis of value 1. The path costs of the
%   labels are summed along 4 or 8 directions exactly as cubepick's method
%   4 sums them (help cubepick), and each pixel keeps its label of least
%   sum when it passes method 4's uniqueness rule. That winner is ADDED to
%   H as one hypothesis: its disparity, value rho (single precision),
%   flags 0, not FIXED; cubepick(H, 2) then fixes it and cubetomap reads
%   it out. A pixel without labels, or whose winner fails the uniqueness
%   rule, gets nothing.
%     - On any image, cubesgm followed by cubepick(H, 2) gives exactly the
%       FIXED matches of: cubefill with every such (pixel, disparity) at
%       value 1, cubescore with MASK, then cubepick with [4 P1 P2 D U];
%       it needs neither the volume of every label nor its lists.
%     - Hypotheses already in H stay and take no part in the sums; every
%       cell is left sorted by disparity. Nodes freed by earlier
%       selections are reused first.
%   H is changed in place: the caller's variable and every copy of it see
%   the new volume.
%
%   Inputs
%     H        a volume handle from cubemake, made for the size of BASE.
%     BASE     M x N real double, single, uint8 or uint16 matrix, the base
%              image of the volume (read as doubles).
%     SECOND   M x N matrix of one of these classes, the second image.
%     RANGE    [DMIN DMAX], real doubles holding integers,
%              -32768 <= DMIN <= DMAX <= 32767; or per-pixel search bands,
%              an M x N x 2 real double array cat(3, DLO, DHI), exactly as
%              cubesweep takes them: pixel (r, c) takes only the
%              disparities DLO(r, c) .. DHI(r, c); a pixel whose DLO or
%              DHI is NaN, or with DLO > DHI, has no labels (its paths
%              start again after it).
%     MASK     window side, a real double scalar, truncated toward zero
%              (3.7 counts as 3); odd and at least 3.
%     P        optional, [P1 P2 D U] or any prefix of it, a real double
%              vector or matrix (not sparse, at most two dimensions) read
%              in storage order; what is left out
%              (all of it when P is empty or absent) takes method 4's
%              defaults [0.1 1 8 0.2]:
%                P1  penalty of a change of one disparity, 0 .. 1e6
%                P2  penalty of a larger change, P1 .. 1e6
%                D   directions summed, 4 or 8 (truncated)
%                U   uniqueness ratio, 0 <= U < 1
%     VERBOSE  optional, a real numeric or logical scalar; when greater
%              than 0, prints
%                "Parameters: [P1, P2, D, U]"
%                "Summed path costs of N labels along D directions"
%                "Removing ambiguous matches (uniqueness U)..."
%                "\tin N pixels"     the pixels whose winner was refused
%                "Disparity range: (dmin, dmax)" of the whole volume, as
%                                    cubefill does
%
%   Outputs
%     H        the same handle.
%     DS       optional, the second image's map from the same sums, an
%              M x N double matrix: at second pixel (r, x), the disparity
%              d of least sum among the labels d of the base pixels
%              (r, x + d) (the smallest d on equal sums), NaN where no
%              label pairs with it; no uniqueness test. DS is the map
%              mapcrosscheck takes as the second one (as OpenCV's SGBM
%              checks its matches against its own sums); it is made before
%              the volume changes.
%
%   Threads
%     The correlations are formed column by column, the path lines of one
%     direction and the winners row by row, on worker threads; the sums
%     are added in a fixed order, so the hypotheses, and which node holds
%     which, do not depend on their number. The environment variable
%     STEREO_THREADS (a positive integer, read at every call, capped at
%     the machine's cores) sets the number; without it, the cores.
%     Memory grows with the labels: about 22 bytes a label (its
%     disparity, cost, correlation and sum) and 74 bytes a pixel, besides
%     the nodes added.
%
%   Errors (identifier stereo:cubesgm:CAUSE, CAUSE in brackets)
%     "Too many output parameters (at most 2)"   [outputs]
%     "Wrong number of input parameters!"        not 5, 6 or 7 inputs [inputs]
%     "The argument is not a disparity volume"   H is not a live handle [volume]
%     "Base image must be a real double, single, uint8 or uint16 matrix"
%                                                [images]
%     "Second image must be a real double, single, uint8 or uint16 matrix"
%                                                [images]
%     "Images have incompatible size"            BASE and SECOND differ [images]
%     "Disparity volume size incompatible with image size"
%                                                [size]
%     "Disparity range must be two integers [dmin dmax], -32768 <= dmin <= dmax <= 32767"
%                                                [range]
%     "Disparity bands must be an M x N x 2 real double array of integers from -32768 to 32767 or NaN"
%                                                a 3-D RANGE of another
%                                                size or class, or a value
%                                                neither such an integer
%                                                nor NaN [band]
%     "Mask size must be a real double scalar"   MASK of another class, or
%                                                more than one element [mask]
%     "Mask size should be odd and greater than 1"
%                                                [mask]
%     "Parameters must be a real double array, [P1 P2 D U]"
%                                                P of another class,
%                                                complex, sparse or of
%                                                more dimensions [parameters]
%     "Parameters have at most 4 elements, [P1 P2 D U]"
%                                                [parameters]
%     "Parameter 1 (P1) must be a number from 0 to 1e+06"
%     "Parameter 2 (P2) must be a number from P1 to 1e+06"
%     "Parameter 1 (P1) must not exceed the default P2, 1, when P2 is not given"
%     "Parameter 3 (directions) must be 4 or 8"
%     "Parameter 4 (uniqueness) must be a number from 0 to below 1"
%                                                [parameters]
%     "The verbose flag must be a real numeric scalar"
%                                                VERBOSE not one element [verbose]
%     "Pixel values too large for the correlation sums"
%                                                a window's sums could
%                                                overflow: MASK^2 times the
%                                                largest finite magnitude of
%                                                BASE, of SECOND, or of both
%                                                multiplied, above 2^511
%                                                [magnitude]
%     "Not enough memory"                        the labels' arrays could
%                                                pass the available memory
%                                                (STEREO_MEMORY_LIMIT, in
%                                                bytes, lowers the figure);
%                                                refused before any work
%                                                [memory]
%     "Interrupted"                              Ctrl-C during the call,
%                                                noticed between its stages
%                                                [interrupted]
%   The checks run in this order. After any error the volume is as it was
%   before the call.
%
%   Example
%     I1 = round(255 * rand(30, 50));
%     I2 = circshift(I1, [0 -3]);        % I2(r, c - 3) = I1(r, c)
%     h = cubesgm(cubemake(size(I1)), I1, I2, [0 10], 5);
%     h = cubepick(h, 2);                % fixes the match of every pixel
%     [D, C] = cubetomap(h);
%     mean(mean(D(3:28, 8:46) == 3)) > 0.95   % true: the shift inside
%     % The second image's map from the same sums, for the left-right check:
%     [h, DS] = cubesgm(cubemake(size(I1)), I1, I2, [0 10], 5);
%     [D, C] = cubetomap(cubepick(h, 2));
%     D(C == -1) = NaN;
%     DC = mapcrosscheck(D, DS, 1);      % the matches both maps agree on
%     mean(mean(DS(3:28, 5:43) == 3)) > 0.95   % true: the same shift
%     % The same matches as the volume of every label, scored and picked:
%     g = cubesgm(cubemake([8 12]), I1(1:8, 1:12), I2(1:8, 1:12), [0 4], 3, [0.1 1 4]);
%     [D1, C1] = cubetomap(cubepick(g, 2));
%     R = zeros(5, 0);
%     for c = 1:10
%       for r = 1:6
%         d = 0:min(4, c - 1);           % the second window inside
%         R = [R, [r * ones(size(d)); c * ones(size(d)); d; ones(size(d)); zeros(size(d))]];
%       end
%     end
%     f = cubescore(cubefill(cubemake([8 12]), R), I1(1:8, 1:12), I2(1:8, 1:12), 3);
%     [D2, C2] = cubetomap(cubepick(f, [4 0.1 1 4]));
%     isequal(D1, D2) && isequal(C1, C2)   % true: bit for bit
%
%   See also CUBESWEEP, CUBEPICK, CUBESCORE, CUBEMAKE, CUBETOMAP.
