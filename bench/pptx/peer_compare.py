#!/usr/bin/env python3
"""Our slide images and texts against LibreOffice's PDF of the same decks.

usage: peer_compare.py BUILD_DIR deck.pptx ...

LibreOffice converts all decks to PDF in one call; each PDF page is rasterised by pdftoppm at our
slide size. Per slide it prints a similarity (1 - mean absolute channel difference / 255 over a
300-px-wide downscale), whether the word multiset of our slide text equals pdftotext's of the same
page, and whether our notes equal the notes slides' a:t text read from the package."""
import collections, os, re, subprocess, sys, tempfile, zipfile
from PIL import Image

def words(text):
    return collections.Counter(w for w in re.split(r'\s+', text) if w)

def package_notes(path):
    z = zipfile.ZipFile(path)
    pres = z.read('ppt/presentation.xml').decode()
    rels = z.read('ppt/_rels/presentation.xml.rels').decode()
    targets = dict(re.findall(r'Id="([^"]+)"[^>]*Target="([^"]+)"', rels))
    targets.update({a: b for b, a in re.findall(r'Target="([^"]+)"[^>]*Id="([^"]+)"', rels)})
    out = []
    for rid in re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', pres):
        slide = 'ppt/' + targets[rid]
        srels = slide.replace('slides/', 'slides/_rels/') + '.rels'
        text = ''
        if srels in z.namelist():
            m = re.search(r'Target="\.\./notesSlides/([^"]+)"', z.read(srels).decode())
            if m:
                xml = z.read('ppt/notesSlides/' + m.group(1)).decode()
                import html
                text = ''.join(html.unescape(t) + '\n' for t in re.findall(r'<a:t>(.*?)</a:t>', xml, re.S)).strip()
        out.append(text)
    return out

def similarity(a, b):
    w = 300
    h = max(1, round(a.height * w / a.width))
    a = a.convert('RGB').resize((w, h), Image.BILINEAR)
    b = b.convert('RGB').resize((w, h), Image.BILINEAR)
    pa, pb = a.tobytes(), b.tobytes()
    return 1 - sum(abs(x - y) for x, y in zip(pa, pb)) / (255 * len(pa))

def main():
    build, decks = sys.argv[1], sys.argv[2:]
    render = os.path.join(build, 'bench', 'deck_render')
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['soffice', '-env:UserInstallation=file://' + tmp + '/profile', '--headless',
                        '--convert-to', 'pdf', '--outdir', tmp] + decks, check=True, capture_output=True)
        rows = []
        for deck in decks:
            name = os.path.splitext(os.path.basename(deck))[0]
            ours = os.path.join(tmp, name + '-ours')
            os.makedirs(ours)
            info = subprocess.run([render, deck, ours], check=True, capture_output=True, text=True).stdout.split()
            n, size = int(info[0]), info[2]
            pw, ph = size.split('x')
            pdf = os.path.join(tmp, name + '.pdf')
            pages = int(re.search(r'Pages:\s+(\d+)', subprocess.run(['pdfinfo', pdf], capture_output=True, text=True).stdout).group(1))
            notes = package_notes(deck)
            print(f'{name}: {n} slides (LibreOffice {pages} pages) {size}')
            for i in range(1, n + 1):
                peer = os.path.join(tmp, f'{name}-peer-{i}')
                subprocess.run(['pdftoppm', '-png', '-r', '300', '-f', str(i), '-l', str(i), '-scale-to-x', pw,
                                '-scale-to-y', ph, '-singlefile', pdf, peer], check=True)
                sim = similarity(Image.open(os.path.join(ours, f'slide-{i}.png')), Image.open(peer + '.png'))
                peer_text = subprocess.run(['pdftotext', '-f', str(i), '-l', str(i), pdf, '-'], capture_output=True, text=True).stdout
                our_text = open(os.path.join(ours, f'text-{i}.txt'), encoding='utf-8').read()
                text_ok = words(our_text) == words(peer_text)
                our_notes = open(os.path.join(ours, f'notes-{i}.txt'), encoding='utf-8').read()
                notes_ok = our_notes == (notes[i - 1] if i <= len(notes) else '')
                rows.append((sim, name, i))
                diff = '' if text_ok else f'  ours-peer={dict(words(our_text) - words(peer_text))} peer-ours={dict(words(peer_text) - words(our_text))}'
                print(f'  slide {i}: similarity {sim:.4f}  text {"equal" if text_ok else "DIFFERS"}  notes {"equal" if notes_ok else "DIFFER"}{diff}')
                if os.environ.get('KEEP'):
                    keep = os.environ['KEEP']
                    os.makedirs(keep, exist_ok=True)
                    os.replace(peer + '.png', os.path.join(keep, f'{name}-peer-{i}.png'))
                    os.replace(os.path.join(ours, f'slide-{i}.png'), os.path.join(keep, f'{name}-ours-{i}.png'))
        rows.sort()
        print('worst:', ', '.join(f'{n} slide {i} ({s:.4f})' for s, n, i in rows[:3]))

if __name__ == '__main__':
    main()
