% PAIRALIGN  Rectifying homographies and projection matrices of a camera pair.
%
%   [H1, H2, P1r, P2r] = pairalign(P1, P2, size1, size2, sizer)
%
%   Rectifies a calibrated camera pair: after rectification, corresponding
%   points of the two images have the same first image coordinate u, and the
%   second coordinate v carries the disparity. The u range that both images
%   cover is stretched onto the rectified image's u extent (the same for both
%   images); each image's own v range is stretched onto the full v extent.
%   Image points are homogeneous columns (u, v, w), pixel (u/w, v/w); an
%   image of extent (nu, nv) has u = 0 .. nu-1 and v = 0 .. nv-1.
%
%   Inputs
%     P1, P2  3x4 real double matrices: projection matrices of camera 1 and
%             camera 2, mapping world points (X, Y, Z, 1) to image points.
%     size1   [nu1 nv1]: extent of the first raw image, u first.
%     size2   [nu2 nv2]: extent of the second raw image.
%     sizer   [nur nvr]: extent of the rectified image.
%             Each size is a real double matrix of two elements (1x2 or 2x1).
%             The elements are truncated toward zero and must then be at
%             least 1 (and at most 2147483647).
%
%   Outputs (always all four are computed)
%     H1, H2    3x3: homographies from raw to rectified pixel coordinates of
%               image 1 and image 2, scaled so that H(3,3) is 1.
%     P1r, P2r  3x4: the rectified projection matrices. A world point X
%               projects through P1r and P2r to the same u; H1*P1 and P1r
%               (and H2*P2 and P2r) agree up to scale.
%
%   Errors (argument checks, in this order; nothing is computed before)
%     "Too many output parameters (at most 4)"
%                                              more outputs asked for
%     "Expecting five parameters"                    not exactly five inputs
%     "Wrong camera projection matrix (parameter 1)" P1 is not 3x4
%     "Camera projection matrix must be a real double matrix (parameter 1)"
%                                                    P1 is 3x4 but not a
%                                                    real full double matrix
%     The same two for P2 with (parameter 2).
%     "Expecting a 1x2 matrix (parameter 3)"         size1 has not two
%                                                    elements (then 4, 5)
%     "Expecting a 1x2 real double matrix (parameter 3)"
%                                                    two elements, but not a
%                                                    real full double matrix
%     "Wrong first raw image size"                   an element of size1
%                                                    below 1 after truncation,
%                                                    NaN, infinite or too large
%     "Wrong second raw image size"                  the same for size2
%     "Wrong rectified image size"                   the same for sizer
%   All shape checks of size1, size2 and sizer come before their values.
%
%   Errors of the computation end the call with "error code: N" after a
%   located report on the standard error stream, such as
%     Error: unknown() in rectcam(150): Could not find bounding rectangle
%   Reports of code 10:
%     "Could not find bounding rectangle"   the two images, mapped into the
%                                           rectified plane, share no u range
%                                           (or their ranges only touch)
%     "Camera centres and world origin are collinear"
%                                           the world origin lies on the line
%                                           through both camera centres, or
%                                           the centres coincide: no plane
%                                           through origin and centres exists
%     "Image 1 collapses to one v in the rectified plane" (or Image 2)
%                                           the mapped corners of an image
%                                           share one v, so its v range
%                                           cannot be stretched
%     "Singular matrix"                     the left 3x3 block of P1 or P2
%                                           has an all-zero row
%   Other singular blocks are inverted with a tiny pivot and give
%   meaningless results without an error.
%
%   Warnings (printed without location on the standard error stream; the
%   call goes on and returns the values as computed)
%     "Failed to normalize a point at infinity"   a raw image corner maps to
%                                                 a point at infinity
%     "Failed to normalize a projective matrix"   H(3,3) is zero
%
%   Every call sets the log to the standard error stream. No file is
%   written, and a file named log.log (or anything else) is never deleted.
%
%   Example
%     K  = [800 0 320; 0 800 240; 0 0 1];
%     c1 = [-0.3; 0.05; -6];  c2 = [0.35; 0.1; -6.2];
%     P1 = K * [eye(3), -c1];
%     P2 = K * [eye(3), -c2];
%     [H1, H2, P1r, P2r] = pairalign(P1, P2, [640 480], [640 480], [700 500]);
%     X = [0.2; -0.1; 1; 1];
%     a = P1r * X;  b = P2r * X;
%     a(1) / a(3) - b(1) / b(3)     % 0 up to rounding
