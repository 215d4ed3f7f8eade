function build_toolbox(outdir)
  % BUILD_TOOLBOX  Compile the modules with the host's own mex command.
  %
  %   build_toolbox()         builds into build/mex beside the sources
  %   build_toolbox(OUTDIR)   builds into OUTDIR
  %
  %   For users without CMake: runs in GNU Octave and in MATLAB (Linux and
  %   macOS compilers; a C++17 compiler that mex knows about is needed).
  %   Every module is compiled from its entry and the sources it shares,
  %   with hidden visibility so that it exports only mexFunction. The
  %   volume modules share one small library, libstereovolumes, that
  %   records the volumes alive in the process; it is built first and put
  %   beside the modules, which find it in their own folder. The help
  %   texts and the toolbox index are copied beside the modules, so that
  %   addpath(OUTDIR) is all a user needs. The modules that keep lists also
  %   share libstereonodes, the pool their list nodes come from, and every
  %   module shares libstereoworkers, the worker threads of the process.
  %
  %   Example
  %     cd stereotoolbox
  %     addpath scripts
  %     build_toolbox();
  %     addpath build/mex
  %     help cubefill
  root = fileparts(fileparts(mfilename('fullpath')));
  if (nargin < 1)
    outdir = fullfile(root, 'build', 'mex');
  end
  if (~exist(outdir, 'dir'))
    mkdir(outdir);
  end
  octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

  host = {'host/fail.cpp', 'host/causes.cpp', 'host/host.cpp', 'host/interrupt.cpp', ...
          'host/myerror.cpp', 'host/simd.cpp', 'host/workers.cpp'};
  lists = [host, {'lists/lists.cpp', 'lists/listutil.cpp', 'lists/noderuns.cpp'}];
  volume = [lists, {'volume/volume.cpp', 'volume/fill.cpp', 'volume/peakfill.cpp'}];
  merge = [volume, {'volume/merge.cpp'}];
  imglib = {'images/imglib.cpp'};
  lens = {'rectify/lens.cpp', 'rectify/lensargs.cpp'};
  linalg = strcat('linalg/', {'vmaux.cpp', 'vect3.cpp', 'mat3x3.cpp', 'mat3x4.cpp', ...
                  'mat3x3vect.cpp', 'vmmatlab.cpp', 'genmatm.cpp', 'genmat1.cpp', ...
                  'genmat2.cpp', 'genmat3.cpp', 'genmat4.cpp', 'genblu.cpp'});
  score = [imglib, {'scoring/score.cpp', 'scoring/score_avx2.cpp'}];
  sweep = [score, {'scoring/sweep.cpp', 'scoring/sweep_table.cpp', 'scoring/sweep_plain.cpp', ...
           'scoring/sweep_doubles_avx2.cpp', 'scoring/sweep_screen_avx2.cpp', ...
           'scoring/sweep_integers_avx2.cpp', 'scoring/sweep_fill.cpp', 'scoring/sweepargs.cpp'}];
  selection = strcat('selection/', {'pick.cpp', 'pickparams.cpp', 'line.cpp', 'zonemax.cpp', 'zoneshared.cpp', ...
                     'zonespan.cpp', 'zonesweep_scalar.cpp', 'zonesweep_sse2.cpp', 'lines.cpp', ...
                     'linework.cpp', 'linelanes_scalar.cpp', 'linelanes_sse2.cpp', ...
                     'linelanes_avx2.cpp', 'pathcost.cpp', 'pathcost_avx2.cpp', 'paths.cpp', ...
                     'semiglobal.cpp'});
  % name, entry, shared sources, uses the volume library
  modules = {
    'cubemake',  'volume/cubemake.cpp',   volume, true
    'cubedrop',  'volume/cubedrop.cpp',   volume, true
    'cubefill',  'volume/cubefill.cpp',   volume, true
    'cubedump',  'volume/cubedump.cpp',   [volume, {'volume/dump.cpp'}], true
    'cubesweep', 'scoring/cubesweep.cpp', [volume, sweep], true
    'cubesgm',   'aggregation/cubesgm.cpp', ...
                 [volume, sweep, selection, {'aggregation/labels.cpp', 'aggregation/labelcorr.cpp', ...
                  'aggregation/labelcorr_avx2.cpp', 'aggregation/aggregate.cpp'}], true
    'cubemerge', 'volume/cubemerge.cpp',  merge, true
    'cubescore', 'scoring/cubescore.cpp', [volume, score], true
    'cubepick',  'selection/cubepick.cpp', [volume, selection], true
    'cubetomap', 'readout/cubetomap.cpp', [volume, {'readout/readout.cpp'}], true
    'mapgauge',  'scoring/mapgauge.cpp',  [host, imglib, linalg, {'scoring/gauge.cpp'}], false
    'pairalign', 'rectify/pairalign.cpp', [host, linalg, {'rectify/rectcam.cpp'}], false
    'nearfind',  'closest/nearfind.cpp',  [host, {'closest/closest.cpp'}], false
    'pairwarp',  'rectify/pairwarp.cpp',  [host, lens, {'rectify/warp.cpp'}], false
    'pairpoints', 'rectify/pairpoints.cpp', ...
                 [host, lens, {'rectify/warp.cpp', 'rectify/points.cpp'}], false
    'mapsubpixel', 'matching/mapsubpixel.cpp', ...
                 [volume, imglib, {'scoring/score.cpp', 'scoring/score_avx2.cpp', 'matching/subpixel.cpp'}], true
    'mapsupport', 'matching/mapsupport.cpp', ...
                 [host, {'matching/mapargs.cpp', 'matching/support.cpp'}], false
    'mapcrosscheck', 'matching/mapcrosscheck.cpp', ...
                 [host, {'matching/mapargs.cpp', 'matching/crosscheck.cpp'}], false};

  % Scores must follow the written order of operations: no fused
  % multiply-adds anywhere.
  cxxflags = '-std=c++17 -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -ffp-contract=off -O2 -pthread';
  include = ['-I' root];
  % The user's interrupt is read from the host's own state (host/interrupt.cpp):
  % Octave's variable, or utIsInterruptPending of MATLAB's libut.
  if (octave)
    setenv('CXXFLAGS', cxxflags);
    setenv('LDFLAGS', '-pthread');
    % mkoctfile passes the flag through two shells.
    rpath = '-Wl,-rpath,\\\$ORIGIN';
    private_rpath = '-Wl,-rpath,\\\$ORIGIN/..';
    common = {include, '-DTOOLBOX_HOST_OCTAVE'};
  else
    common = {include, ['CXXFLAGS=$CXXFLAGS ' cxxflags], '-lut'};
    rpath = 'LDFLAGS=$LDFLAGS -pthread -Wl,-rpath,''$ORIGIN''';
    private_rpath = 'LDFLAGS=$LDFLAGS -pthread -Wl,-rpath,''$ORIGIN/..''';
  end

  % The shared support libraries: the pool of list nodes, the record of
  % live volumes and the worker threads. They stay mapped when the host
  % unloads the modules.
  if (octave)
    nodelete = {'-Wl,-z,nodelete'};
  else
    nodelete = {'LDFLAGS=$LDFLAGS -pthread -Wl,-z,nodelete'};
  end
  support = {'stereonodes', 'lists/nodepool.cpp'; 'stereovolumes', 'volume/registry.cpp'; ...
             'stereoworkers', 'host/workerpool.cpp'};
  for k = 1:size(support, 1)
    library = fullfile(outdir, ['lib' support{k, 1}]);
    mex(common{:}, nodelete{:}, '-output', library, fullfile(root, support{k, 2}));
    movefile([library '.' mexext()], [library '.so']);
  end

  % The AVX2 forms of the kernels (host/simd.h) sit in units of their own,
  % built with -mavx2 -mfma on x86-64 into objects that the modules link;
  % elsewhere they build as plain sources and leave the vector forms out.
  avx2 = {'selection/linelanes_avx2.cpp', 'selection/pathcost_avx2.cpp', 'scoring/score_avx2.cpp', ...
          'scoring/sweep_doubles_avx2.cpp', 'scoring/sweep_screen_avx2.cpp', ...
          'scoring/sweep_integers_avx2.cpp', 'aggregation/labelcorr_avx2.cpp'};
  arch = computer('arch');
  objects = {};
  if (~isempty(strfind(arch, 'x86_64')) || any(strcmp(arch, {'glnxa64', 'maci64', 'win64'})))
    objdir = tempname();
    mkdir(objdir);
    cleanup = onCleanup(@() remove_objects(objdir));
    for k = 1:numel(avx2)
      [~, base] = fileparts(avx2{k});
      objects{k} = fullfile(objdir, [base '.o']);
      if (octave)
        setenv('CXXFLAGS', [cxxflags ' -mavx2 -mfma']);
        mex(include, '-DTOOLBOX_HOST_OCTAVE', '-c', fullfile(root, avx2{k}), '-o', objects{k});
        setenv('CXXFLAGS', cxxflags);
      else
        mex(include, ['CXXFLAGS=$CXXFLAGS ' cxxflags ' -mavx2 -mfma'], '-c', fullfile(root, avx2{k}), ...
            '-outdir', objdir);
        if (ispc())
          objects{k} = fullfile(objdir, [base '.obj']);
        else
          objects{k} = fullfile(objdir, [base '.o']);
        end
      end
    end
  end

  for k = 1:size(modules, 1)
    [name, entry, shared, uses_volume] = modules{k, :};
    sources = cellfun(@(f) fullfile(root, f), [{entry}, shared], 'UniformOutput', false);
    for i = 1:numel(objects)
      sources(strcmp(sources, fullfile(root, avx2{i}))) = objects(i);
    end
    args = [common, {'-output', fullfile(outdir, name)}, sources];
    args = [args, {['-L' outdir]}];
    if (uses_volume)
      args = [args, {'-lstereovolumes', '-lstereonodes'}];
    end
    args = [args, {'-lstereoworkers', rpath}];
    fprintf('building %s\n', name);
    mex(args{:});
    help_text = fullfile(root, 'help', [name '.m']);
    copyfile(help_text, outdir);
  end
  % stereo_match's own step, in the private folder only it sees.
  private = fullfile(outdir, 'private');
  if (~exist(private, 'dir'))
    mkdir(private);
  end
  sources = cellfun(@(f) fullfile(root, f), [{'matching/greyplanes.cpp'}, host], ...
                    'UniformOutput', false);
  args = [common, {'-output', fullfile(private, 'greyplanes')}, sources, ...
          {['-L' outdir], '-lstereoworkers', private_rpath}];
  fprintf('building greyplanes\n');
  mex(args{:});
  copyfile(fullfile(root, 'help', 'Contents.m'), outdir);
  % The functions written in M-code over the modules.
  copyfile(fullfile(root, 'matching', '*.m'), outdir);
  copyfile(fullfile(root, 'rectify', 'paircameras.m'), outdir);
  copyfile(fullfile(root, 'reconstruct', '*.m'), outdir);
  % stereo_batch and its helpers.
  copyfile(fullfile(root, 'batch', '*.m'), outdir);
  fprintf('Built %d modules into %s\n', size(modules, 1), outdir);
end

function remove_objects(objdir)
  % The AVX2 objects' folder, emptied first: a recursive rmdir asks to
  % confirm in Octave.
  files = dir(objdir);
  for k = 1:numel(files)
    if (~files(k).isdir)
      delete(fullfile(objdir, files(k).name));
    end
  end
  rmdir(objdir);
end
