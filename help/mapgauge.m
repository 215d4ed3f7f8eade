% MAPGAUGE  Per-pixel least-squares coefficient along a disparity map.
%
%   R = mapgauge(I1, I2, I3, I4, D, MASK)
%
%   At every pixel (r, c) of the disparity map D, with d = D(r, c)
%   truncated toward zero, fits by least squares over the MASK window
%
%     I2(r+i, c+j-d) = a0*I4(r+i, c+j-d) + a1*I1(r+i, c+j)
%                      + a2*i*I3(r+i, c+j) + a3*j*I3(r+i, c+j) + a4
%
%   (i, j the row and column offsets from the window centre) and returns
%   R(r, c) = a0. R is 0 where no fit is made: within half the mask of the
%   border, where D is NaN, where the displaced window leaves the image,
%   and where the normal equations have a row of zeros (for example I3
%   zero over the window, or a mask of one row or one column).
%
%   Inputs
%     I1, I2, I3, I4, D   real double matrices of one size M x N.
%     MASK                [rows columns] of the window, both odd and
%                         positive; each is truncated toward zero first
%                         ([3.9 5.2] counts as [3 5]); elements beyond the
%                         second are ignored. A mask larger than the
%                         images fits nowhere and gives zeros.
%
%   Output
%     R                   M x N real double matrix.
%
%   Errors
%     "Too many output parameters (at most 1)"
%                                              more outputs asked for
%     "Wrong number of input parameters!"          not six inputs
%     "The images and the disparity map must be real double matrices"
%     "The images and/or the disparity map differ in size!"
%     "The mask size is to be given as [rows columns]"  fewer than two elements
%     "The mask size must be a real double matrix"
%     "The mask size is to be odd"                 an even (or NaN) side
%     "The mask size is to be positive"            a negative side
%     "Error code: N"                              a failure inside the
%                                                  matrix library (N = 1:
%                                                  out of memory)
%
%   Example
%     I1 = rand(50); I3 = rand(50); I4 = rand(50);
%     I2 = 2 * I4 + 5;
%     R = mapgauge(I1, I2, I3, I4, zeros(50), [5 5]);
%     R(25, 25)                          % 2, up to rounding
%
%   See also CUBESCORE.
