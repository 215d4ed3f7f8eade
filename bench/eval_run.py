#!/usr/bin/python3
"""The evaluation set: stereo_match against OpenCV's matchers on the same pixels.

Usage: /usr/bin/python3 bench/eval_run.py [OUT] [--rounds N] [--small]
       (bench/eval.sh runs it; BUILD_DIR: default build/)

Writes the pairs (bench/eval_prepare.m, through one octave-cli process kept
open for the whole run) as 8-bit grey PNGs under OUT (default: a new
temporary folder), then for every pair:
  stereo_match with its defaults and with 'semiglobal' (TOOLBOX below;
  bench/eval_toolbox.m, in that octave-cli process) and, in this process, OpenCV's StereoSGBM in MODE_SGBM_3WAY and
  MODE_SGBM and StereoBM, all reading the same PNGs.
Timing: each matcher has one warm-up call on the pair, then ROUNDS rounds
alternate a toolbox round (CALLS calls) and an OpenCV round (CALLS calls of
each matcher); every call is timed alone, inside its own process, and the
figure is the median of the ROUNDS x CALLS calls (the best is kept too).
CALLS falls with the pair's size so that the run stays within minutes. This
is done with all cores (STEREO_THREADS unset; OpenCV's default pool) and
then with one thread on each side (STEREO_THREADS=1; cv2.setNumThreads(1)).

Accuracy, one definition for every map (that of mapquality):
density is the matched share of the pixels whose truth is known; bad > 1 and
bad > 2 px are the shares of those matches more than 1 and 2 px off. The
semi-global matcher leaves the first minDisparity + numDisparities columns
empty (the whole range does not fit there), so density is also given over
the other columns ("covered"), for every matcher alike. Without truth (the rig), density counts all pixels.

Prints Markdown tables (also written to OUT/table.md) with the machine's
load, and leaves the maps in OUT/maps and the pictures (bench/eval_pictures.m)
in OUT/pictures. Needs Debian's python3-opencv and the built toolbox; the
toolbox itself never uses OpenCV.
"""
import os
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

import opencv_peers

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get('BUILD_DIR', os.path.join(ROOT, 'build'))


class Octave:
    """One octave-cli process, fed one command at a time through a pipe."""

    def __init__(self, log):
        self.proc = subprocess.Popen(
            ['octave-cli', '--no-gui', '--norc', '--no-history', '--quiet', '--no-line-editing'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1)
        paths = ', '.join("'%s'" % os.path.join(*p) for p in
                          [(BUILD, 'toolbox'), (ROOT, 'demo'), (ROOT, 'demo', 'rig'), (ROOT, 'bench')])
        self.run('addpath(%s);' % paths)

    def run(self, command, echo=False):
        """Runs COMMAND; returns its lines that start with @@, fails on an error."""
        self.proc.stdin.write("try, %s catch err, fprintf('@@error %%s\\n', err.message); end; "
                              "fprintf('@@done\\n'); fflush(stdout);\n" % command)
        self.proc.stdin.flush()
        tagged = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError('octave-cli ended during: ' + command)
            line = line.rstrip('\n')
            if line == '@@done':
                break
            if line.startswith('@@error'):
                raise RuntimeError('octave: %s (in %s)' % (line[8:], command))
            if line.startswith('@@'):
                tagged.append(line)
            elif echo:
                print(line, flush=True)
        return tagged

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


# The toolbox's matchers: key, title, stereo_match's options as an M-code cell.
TOOLBOX = [('stereo_match', 'stereo_match', '{}'),
           ('semiglobal', "stereo_match 'semiglobal'", "{'semiglobal', [0.1 1 8 0.2]}")]


def read_map(path):
    raw = np.fromfile(path, dtype='<f4')
    rows, cols = int(raw[0]), int(raw[1])
    return raw[2:].reshape(rows, cols).astype(np.float64)


def write_map(path, D):
    np.concatenate([np.array(D.shape, dtype='<f4'), D.astype('<f4').ravel()]).tofile(path)


def quality(D, truth, first):
    """density, density over columns >= first, bad > 1, bad > 2."""
    known = np.ones(D.shape, bool) if truth is None else ~np.isnan(truth)
    matched = known & ~np.isnan(D)
    covered = np.zeros(D.shape, bool)
    covered[:, first:] = True
    q = {'density': matched.sum() / max(known.sum(), 1),
         'covered': (matched & covered).sum() / max((known & covered).sum(), 1)}
    if truth is not None:
        err = np.abs(D[matched] - truth[matched])
        n = max(int(matched.sum()), 1)
        q['bad1'], q['bad2'] = (err > 1).sum() / n, (err > 2).sum() / n
    return q


KINDS = ['weak or no texture', 'repetitive texture', 'photograph', 'random texture', 'thin structure']


def by_kind(maps, truth, kind, first):
    """Per kind of surface (bench/eval_scene.m), over the covered columns:
    its share of the known pixels, and density and bad > 1 px of stereo_match
    and SGBM 3-way."""
    known = ~np.isnan(truth)
    known[:, :first] = False
    rows = []
    for code, title in enumerate(KINDS, start=1):
        mine = known & (kind == code)
        row = [title, mine.sum() / max(known.sum(), 1)]
        for key in ('stereo_match', 'sgbm3'):
            D = maps[key]
            matched = mine & ~np.isnan(D)
            err = np.abs(D[matched] - truth[matched])
            row += [matched.sum() / max(mine.sum(), 1), (err > 1).sum() / max(matched.sum(), 1)]
        rows.append(row)
    return rows


def opencv_matchers(dmin, count):
    return [('sgbm3', 'SGBM 3-way', opencv_peers.sgbm(dmin, count, cv2.STEREO_SGBM_MODE_SGBM_3WAY)),
            ('sgbm', 'SGBM', opencv_peers.sgbm(dmin, count, cv2.STEREO_SGBM_MODE_SGBM)),
            ('bm', 'BM', opencv_peers.bm(dmin, count))]


def calls_for(pixels, one_thread):
    # Fewer calls for the large pairs (a 5 MP pair takes seconds on one thread).
    budget = 0.6e6 if one_thread else 2e6
    return int(min(5, max(1, round(budget / pixels))))


def load():
    return '%.2f %.2f %.2f' % os.getloadavg()


def main():
    args = sys.argv[1:]
    rounds = 3
    small = False
    if '--rounds' in args:
        i = args.index('--rounds')
        rounds = int(args[i + 1])
        del args[i:i + 2]
    if '--small' in args:
        small = True
        args.remove('--small')
    out = args[0] if args else tempfile.mkdtemp(prefix='stereo-eval-')
    os.makedirs(os.path.join(out, 'maps'), exist_ok=True)
    log = open(os.path.join(out, 'octave.log'), 'w')
    start = time.time()
    loads = [load()]
    commit = subprocess.run(['git', '-C', ROOT, 'describe', '--always', '--dirty'],
                            capture_output=True, text=True).stdout.strip()

    octave = Octave(log)
    sizes = '[120 160; 240 320]' if small else '[480 640; 960 1280; 1920 2560]'
    octave.run("eval_prepare('%s', %s);" % (out, sizes), echo=True)
    pairs = []
    for line in open(os.path.join(out, 'pairs.txt')):
        name, dmin, dmax, has_truth, label = line.rstrip('\n').split('\t')
        pairs.append((name, int(dmin), int(dmax), has_truth == '1', label))

    rows = []
    for name, dmin, dmax, has_truth, label in pairs:
        folder = os.path.join(out, 'pairs', name)
        left = cv2.imread(os.path.join(folder, 'left.png'), cv2.IMREAD_UNCHANGED)
        right = cv2.imread(os.path.join(folder, 'right.png'), cv2.IMREAD_UNCHANGED)
        assert left.dtype == np.uint8 and left.ndim == 2 and right.shape == left.shape
        truth = read_map(os.path.join(folder, 'truth.f32')) if has_truth else None
        count = opencv_peers.disparity_count(dmin, dmax)
        first = dmin + count
        matchers = opencv_matchers(dmin, count)
        mapfiles = {key: os.path.join(out, 'maps', '%s.%s.f32' % (name, key)) for key, _, _ in TOOLBOX}
        result = {'name': name, 'label': label, 'range': (dmin, dmax), 'count': count,
                  'truth': has_truth, 'time': {}, 'best': {}, 'q': {}}
        for threads in (0, 1):
            cv2.setNumThreads(threads if threads else -1)
            calls = calls_for(left.size, threads == 1)
            ours = {key: [] for key, _, _ in TOOLBOX}
            theirs = {key: [] for key, _, _ in matchers}
            command = {key: "eval_toolbox('%s', [%d %d], %%d, %d, '%%s', %s);"
                       % (folder, dmin, dmax, threads, options) for key, _, options in TOOLBOX}
            for key, _, _ in TOOLBOX:
                octave.run(command[key] % (1, mapfiles[key] if threads == 0 else ''))
            for key, _, m in matchers:
                fixed = m.compute(left, right)
                if threads == 0:
                    write_map(os.path.join(out, 'maps', '%s.%s.f32' % (name, key)),
                              opencv_peers.to_disparity(fixed, dmin))
            for _ in range(rounds):
                for key, _, _ in TOOLBOX:
                    line = octave.run(command[key] % (calls, ''))[0]
                    ours[key] += [float(x) for x in line.split()[1:]]
                for key, _, m in matchers:
                    for _ in range(calls):
                        t0 = time.perf_counter()
                        m.compute(left, right)
                        theirs[key].append(time.perf_counter() - t0)
            tag = 'all' if threads == 0 else 'one'
            for key in ours:
                result['time'][(key, tag)] = float(np.median(ours[key]))
                result['best'][(key, tag)] = float(np.min(ours[key]))
            for key in theirs:
                result['time'][(key, tag)] = float(np.median(theirs[key]))
                result['best'][(key, tag)] = float(np.min(theirs[key]))
            result['calls_' + tag] = calls
        maps = {key: read_map(mapfiles[key]) for key, _, _ in TOOLBOX}
        for key, _, _ in matchers:
            maps[key] = read_map(os.path.join(out, 'maps', '%s.%s.f32' % (name, key)))
        for key in maps:
            result['q'][key] = quality(maps[key], truth, first)
        kindfile = os.path.join(folder, 'kind.png')
        if os.path.exists(kindfile):
            result['kinds'] = by_kind(maps, truth, cv2.imread(kindfile, cv2.IMREAD_UNCHANGED), first)
        loads.append(load())
        rows.append(result)
        print('%s done (%.0f s, load %s)' % (name, time.time() - start, loads[-1]), flush=True)
    cv2.setNumThreads(-1)
    octave.run("eval_pictures('%s');" % out)
    octave.close()
    loads.append(load())
    report(rows, out, rounds, loads, commit, time.time() - start)


def ms(t):
    return '%.0f ms' % (1e3 * t) if t >= 0.1 else '%.1f ms' % (1e3 * t)


def pct(x):
    return '%.1f %%' % (100 * x)


def report(rows, out, rounds, loads, commit, elapsed):
    names = [(key, title) for key, title, _ in TOOLBOX] + [('sgbm3', 'SGBM 3-way'), ('sgbm', 'SGBM'), ('bm', 'BM')]
    text = []
    text.append('Commit %s, %s UTC; OpenCV %s (%d threads), %d cores; %d rounds; run %.0f s.'
                % (commit, time.strftime('%Y-%m-%d %H:%M', time.gmtime()), cv2.__version__,
                   cv2.getNumThreads(), os.cpu_count(), rounds, elapsed))
    text.append('Load average (1, 5, 15 min) at the start, after each pair and at the end: '
                + '; '.join(loads) + '.')
    text.append('')
    text.append('| pair | disparities | matcher | time, all cores | time, 1 thread | density '
                '| density, covered columns | bad > 1 px | bad > 2 px |')
    text.append('|---|---|---|---|---|---|---|---|---|')
    for r in rows:
        for key, title in names:
            q = r['q'][key]
            pair = '%s' % r['label'] if key == 'stereo_match' else ''
            span = ('%d..%d' % r['range'] if key in [k for k, _, _ in TOOLBOX]
                    else '%d..%d' % (r['range'][0], r['range'][0] + r['count'] - 1))
            bad = (pct(q['bad1']), pct(q['bad2'])) if r['truth'] else ('', '')
            text.append('| %s | %s | %s | %s | %s | %s | %s | %s | %s |'
                        % (pair, span, title, ms(r['time'][(key, 'all')]), ms(r['time'][(key, 'one')]),
                           pct(q['density']), pct(q['covered']), bad[0], bad[1]))
    text.append('')
    text.append('| pair | ' + ' | '.join('%s / SGBM 3-way, all cores | one thread each' % title
                                          for _, title, _ in TOOLBOX)
                + ' | calls per round (all / one) |')
    text.append('|---|' + '---|---|' * len(TOOLBOX) + '---|')
    for r in rows:
        t = r['time']
        ratios = ' | '.join('%.1f × | %.1f ×' % (t[(key, 'all')] / t[('sgbm3', 'all')],
                                               t[(key, 'one')] / t[('sgbm3', 'one')])
                            for key, _, _ in TOOLBOX)
        text.append('| %s | %s | %d / %d |' % (r['label'], ratios, r['calls_all'], r['calls_one']))
    text.append('')
    text.append('Generated scenes by kind of surface (columns SGBM covers):')
    text.append('')
    text.append('| pair | surface | share of known pixels | stereo_match: density, bad > 1 px '
                '| SGBM 3-way: density, bad > 1 px |')
    text.append('|---|---|---|---|---|')
    for r in rows:
        for k, (title, share, d1, b1, d2, b2) in enumerate(r.get('kinds', [])):
            text.append('| %s | %s | %s | %s, %s | %s, %s |'
                        % (r['label'] if k == 0 else '', title, pct(share), pct(d1), pct(b1), pct(d2), pct(b2)))
    table = '\n'.join(text) + '\n'
    print(table)
    with open(os.path.join(out, 'table.md'), 'w') as f:
        f.write(table)
    print('Maps in %s, pictures in %s' % (os.path.join(out, 'maps'), os.path.join(out, 'pictures')))


if __name__ == '__main__':
    main()
