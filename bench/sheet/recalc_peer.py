#!/usr/bin/python3
"""A cell edit to its recalculated value, ours against LibreOffice, on the same workbooks.

Three workbooks are written here with openpyxl (which stores formulas without values, so both
sides compute every formula on opening):
  chain   5,000 rows: keys, numbers, a running total and its double (10,000 formulas), and on a
          second sheet SUMIFs of the doubled totals by key;
  total   100,000 rows: numbers and their running total (100,000 formulas).
  wide    5,000 rows by 20 columns of texts and formatted numbers, for the first tile alone.
The script goes in rounds; in each round every workbook is opened afresh on both sides and edited
EDITS times, ours and LibreOffice's edits alternating one by one:
- ours over loopback: build/bin/testserver, "/setcell" of the first number and then a read of the
  formula cell that depends on it through everything ("/xlsx-snapshot");
- ours in-process: bench/edit_bench --book, the same edits through the engine alone and through
  the router called in its process, as the window calls it (no socket);
- LibreOffice: the same file loaded through UNO (python3-uno) in a headless soffice, setValue of
  the same cell and getValue of the same dependent.
The first edit after opening is given apart from the later ones (ours parses and indexes the
formulas then). The first tile of each workbook's first sheet after opening is timed too
("/xlsx-tile" of the grid's first tile, 40 rows by 30 columns, at 96 pixels an inch as the grid
shows it), with its size. Each round prints the machine's load; the values both computed are
compared after each round's edits; the summary gives medians over the rounds and the ratios of
the medians.

  recalc_peer.py [ROUNDS]  (5 by default; EDITS per workbook and round, 8 by default;
                           ZAZA_BUILD_DIR picks the build, default <repo>/build; LO_PROFILE the
                           soffice profile folder, default a fresh one)

Not a test: a report.
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from openpyxl import Workbook
from openpyxl.styles import NamedStyle

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get('ZAZA_BUILD_DIR', os.path.join(ROOT, 'build'))
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
EDITS = int(os.environ.get('EDITS', '8'))


def chain_book(path, rows=5000, keys=10):
    wb = Workbook(write_only=True)
    data = wb.create_sheet('Data')
    total = wb.create_sheet('Summary')
    for r in range(rows):
        n = r + 1
        data.append([f'k{r % keys}', (r * 37) % 101 + 0.5, f'=C{n - 1}+B{n}' if r else f'=B{n}', f'=C{n}*2'])
    for k in range(keys):
        total.append([f'k{k}', f'=SUMIF(Data!$A$1:$A${rows},A{k + 1},Data!$D$1:$D${rows})'])
    wb.save(path)
    # (sheet, column, row) of the edited number and of the dependent read back, one-based.
    return {'edit': (0, 2, 1), 'read': (1, 2, 1), 'check': [(1, 2, k + 1) for k in range(keys)] + [(0, 4, rows)]}


def total_book(path, rows=100000):
    wb = Workbook(write_only=True)
    ws = wb.create_sheet('Sổ')
    for r in range(rows):
        n = r + 1
        ws.append([(r * 13) % 97 + 0.25, f'=B{n - 1}+A{n}' if r else f'=A{n}'])
    wb.save(path)
    return {'edit': (0, 1, 1), 'read': (0, 2, rows), 'check': [(0, 2, rows), (0, 2, rows // 2)]}


def wide_book(path, rows=5000, cols=20):
    """100,000 cells: texts and formatted numbers over 20 columns, for the first tile."""
    wb = Workbook(write_only=True)
    ws = wb.create_sheet('Bảng')
    money = NamedStyle(name='money', number_format='#,##0.00')
    wb.add_named_style(money)
    from openpyxl.cell import WriteOnlyCell
    for r in range(rows):
        row = []
        for c in range(cols):
            if c % 4 == 0:
                row.append(f'dòng {r} cột {c}')
            else:
                cell = WriteOnlyCell(ws, value=r * cols + c + 0.25)
                cell.style = 'money'
                row.append(cell)
        ws.append(row)
    wb.save(path)


class Ours:
    def __init__(self):
        self.proc = subprocess.Popen([os.path.join(BUILD, 'bin/testserver'), '--max-seconds', '7200'],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        self.base = f'http://127.0.0.1:{int(line.split()[1])}'

    def call(self, method, path, body=None, ctype='application/json'):
        req = urllib.request.Request(self.base + path, data=body, method=method)
        if body is not None:
            req.add_header('Content-Type', ctype)
        with urllib.request.urlopen(req, timeout=600) as r:
            return r.read()

    def open(self, path):
        with open(path, 'rb') as f:
            data = f.read()
        body = (b'--XyZ\r\nContent-Disposition: form-data; name="file"; filename="' + os.path.basename(path).encode() +
                b'"\r\nContent-Type: application/octet-stream\r\n\r\n' + data + b'\r\n--XyZ--\r\n')
        self.call('POST', '/render', body, 'multipart/form-data; boundary=XyZ')

    def first_tile(self, scale=320):
        t = time.perf_counter()
        png = self.call('GET', '/xlsx-tile?sheet=0&r0=1&c0=1&r1=40&c1=30' + (f'&s={scale}' if scale else ''))
        ms = (time.perf_counter() - t) * 1000
        return ms, len(png), int.from_bytes(png[16:20], 'big'), int.from_bytes(png[20:24], 'big')

    def value(self, sheet, col, row):
        j = json.loads(self.call('GET', f'/xlsx-snapshot?sheet={sheet}&r0={row}&c0={col}&r1={row}&c1={col}'))
        nums = j.get('numbers') or []
        return float(nums[0][2]) if nums else None

    def edit(self, where, value):
        sheet, col, row = where
        self.call('POST', '/setcell', json.dumps({'sheet': sheet, 'c': col, 'r': row, 'value': str(value)}).encode())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


class Office:
    def __init__(self, profile):
        import uno
        self.uno = uno
        port = free_port()
        self.proc = subprocess.Popen(['soffice', '--headless', '--norestore', '--nologo', '--nodefault',
                                      f'-env:UserInstallation=file://{profile}',
                                      f'--accept=socket,host=127.0.0.1,port={port};urp;'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        for _ in range(600):
            try:
                ctx = resolver.resolve(f'uno:socket,host=127.0.0.1,port={port};urp;StarOffice.ComponentContext')
                break
            except Exception:
                time.sleep(0.1)
        else:
            raise RuntimeError('soffice did not answer')
        self.desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
        self.doc = None

    def open(self, path):
        from com.sun.star.beans import PropertyValue
        if self.doc is not None:
            self.doc.close(True)
        hidden = PropertyValue()
        hidden.Name, hidden.Value = 'Hidden', True
        self.doc = self.desktop.loadComponentFromURL(self.uno.systemPathToFileUrl(path), '_blank', 0, (hidden,))
        self.doc.calculateAll()

    def cell(self, sheet, col, row):
        return self.doc.Sheets.getByIndex(sheet).getCellByPosition(col - 1, row - 1)

    def value(self, sheet, col, row):
        return self.cell(sheet, col, row).getValue()

    def edit(self, where, value):
        self.cell(*where).setValue(float(value))

    def close(self):
        try:
            if self.doc is not None:
                self.doc.close(True)
            self.desktop.terminate()
        except Exception:
            pass
        self.proc.wait(timeout=60)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])


def summary(xs):
    return f'median {statistics.median(xs):.1f} (min {min(xs):.1f}, max {max(xs):.1f})'


def in_process(path, shape, edits):
    """bench/edit_bench --book: the same edits in one process, through the engine and the router."""
    (es, ec, er), (rs, rc, rr) = shape['edit'], shape['read']
    out = subprocess.run([os.path.join(BUILD, 'bench/edit_bench'), '--book', path, str(edits), f'{es}:{ec}:{er}', f'{rs}:{rc}:{rr}'],
                         capture_output=True, text=True, timeout=1800)
    if out.returncode != 0:
        raise RuntimeError(f'edit_bench failed ({out.returncode}): {out.stderr[-500:]}')
    return json.loads(out.stdout.strip().splitlines()[-1])


def med(xs):
    return statistics.median(xs) if xs else float('nan')


def main():
    with tempfile.TemporaryDirectory(prefix='zaza-recalc-peer.') as work:
        books = [('chain', '5,000 rows, 10,000 formulas, SUMIF on another sheet', 'chain.xlsx', chain_book),
                 ('total', '100,000-cell running total', 'total.xlsx', total_book)]
        shapes = {}
        for key, _, name, make in books:
            shapes[key] = make(os.path.join(work, name))
        wide = os.path.join(work, 'wide.xlsx')
        wide_book(wide)
        ours, office = Ours(), Office(os.environ.get('LO_PROFILE', os.path.join(work, 'lo-profile')))
        # Per book, per round: first edit after opening and the median of the later ones, ours over
        # loopback, ours in-process (engine, router), LibreOffice; the first tile after opening.
        rec = {key: [] for key, *_ in books}
        wide_tiles = []
        try:
            for rnd in range(ROUNDS):
                before = load()
                # The first tile of a 20-column sheet at the size the grid shows it, freshly opened.
                ours.open(wide)
                wide_tiles.append(ours.first_tile(320))
                print(f'round {rnd + 1}: load {before}; first tile of 5,000 x 20 cells (s=320): {wide_tiles[-1][0]:.0f} ms, '
                      f'{wide_tiles[-1][2]}x{wide_tiles[-1][3]} px, {wide_tiles[-1][1]} bytes', flush=True)
                for key, label, name, _ in books:
                    path, shape = os.path.join(work, name), shapes[key]
                    before = load()
                    t = time.perf_counter()
                    ours.open(path)
                    open_ours = (time.perf_counter() - t) * 1000
                    tile = ours.first_tile(320)
                    t = time.perf_counter()
                    office.open(path)
                    open_lo = (time.perf_counter() - t) * 1000
                    t_ours, t_lo = [], []
                    for i in range(EDITS):
                        v = 1000 + i
                        t = time.perf_counter()
                        ours.edit(shape['edit'], v)
                        ours.value(*shape['read'])
                        t_ours.append((time.perf_counter() - t) * 1000)
                        t = time.perf_counter()
                        office.edit(shape['edit'], v)
                        office.value(*shape['read'])
                        t_lo.append((time.perf_counter() - t) * 1000)
                    same = [(w, ours.value(*w), office.value(*w)) for w in shape['check']]
                    bad = [x for x in same if x[1] is None or abs(x[1] - x[2]) > 1e-9 * max(1.0, abs(x[2]))]
                    inproc = in_process(path, shape, EDITS)
                    after = load()
                    r = {'loop': t_ours, 'lo': t_lo, 'engine': inproc['engine_ms'], 'router': inproc['route_ms'], 'tile': tile,
                         'open_ours': open_ours, 'open_lo': open_lo, 'bad': bad, 'compared': len(same),
                         'same_inproc': abs(inproc['engine_value'] - office.value(*shape['read'])) < 1e-9 * max(1.0, abs(inproc['engine_value']))}
                    rec[key].append(r)
                    print(f'  {label} (load {before} .. {after}):', flush=True)
                    print(f'    open: ours {open_ours:.0f} ms (over loopback), LibreOffice {open_lo:.0f} ms (load and calculateAll)')
                    print(f'    first tile after opening: {tile[0]:.0f} ms, {tile[2]}x{tile[3]} px, {tile[1]} bytes')
                    for what, xs in (('ours over loopback', t_ours), ('ours in-process, router', inproc['route_ms']),
                                     ('ours in-process, engine', inproc['engine_ms']), ('LibreOffice (UNO)', t_lo)):
                        print(f'    edit to value, {what}: first {xs[0]:.1f} ms, later median {med(xs[1:]):.1f} '
                              f'(min {min(xs[1:]):.1f}, max {max(xs[1:]):.1f}) ms')
                    print(f'    values compared: {len(same)}, differing: {len(bad)} {bad[:3] if bad else ""}; '
                          f'in-process value equals LibreOffice\'s: {r["same_inproc"]}', flush=True)
            print(f'\nsummary, {ROUNDS} rounds of {EDITS} edits each (medians over rounds of each round\'s figure):')
            ms = [x[0] for x in wide_tiles]
            print(f'  first tile of 5,000 x 20 cells (s=320): {summary(ms)} ms, {wide_tiles[0][2]}x{wide_tiles[0][3]} px, '
                  f'{wide_tiles[0][1]} bytes')
            for key, label, *_ in books:
                rs = rec[key]
                tiles = [r['tile'][0] for r in rs]
                print(f'  {label}:')
                print(f'    first tile after opening: {summary(tiles)} ms, {rs[0]["tile"][2]}x{rs[0]["tile"][3]} px, {rs[0]["tile"][1]} bytes')
                lo_first, lo_later = [r['lo'][0] for r in rs], [med(r['lo'][1:]) for r in rs]
                for what, k in (('ours over loopback', 'loop'), ('ours in-process, router', 'router'),
                                ('ours in-process, engine', 'engine'), ('LibreOffice (UNO)', 'lo')):
                    first, later = [r[k][0] for r in rs], [med(r[k][1:]) for r in rs]
                    print(f'    {what}: first edit {summary(first)} ms (ratio {med(first) / med(lo_first):.2f}); '
                          f'later edits {summary(later)} ms (ratio {med(later) / med(lo_later):.2f})')
                print(f'    values differing: {sum(len(r["bad"]) for r in rs)} of {sum(r["compared"] for r in rs)}')
        finally:
            ours.close()
            office.close()


if __name__ == '__main__':
    main()
