#!/usr/bin/env python3
"""Cold open of a 100-slide deck: our open + render of slide 1 against LibreOffice converting the
deck to PDF, in the same run.

usage: big_deck.py BUILD_DIR SOURCE.pptx

The deck is made from SOURCE by repeating its slides (each copy its own part, listed in order)
until it has 100."""
import os, re, subprocess, sys, tempfile, time, zipfile

def hundred(src, dst):
    z = zipfile.ZipFile(src)
    names = z.namelist()
    slides = sorted((n for n in names if re.fullmatch(r'ppt/slides/slide\d+\.xml', n)),
                    key=lambda n: int(re.search(r'(\d+)', n.rsplit('/', 1)[1]).group(1)))
    out = zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED)
    ids, rels, types = [], [], []
    for n in names:
        if n.startswith('ppt/slides/') or n in ('ppt/presentation.xml', 'ppt/_rels/presentation.xml.rels',
                                                '[Content_Types].xml'):
            continue
        out.writestr(n, z.read(n))
    for i in range(100):
        src_slide = slides[i % len(slides)]
        base = src_slide.rsplit('/', 1)[1]
        out.writestr(f'ppt/slides/slide{i + 1}.xml', z.read(src_slide))
        srels = f'ppt/slides/_rels/{base}.rels'
        if srels in names:
            # Notes slides belong to one slide each; the copies go without them.
            text = re.sub(r'<Relationship [^>]*notesSlide[^>]*/>', '', z.read(srels).decode())
            out.writestr(f'ppt/slides/_rels/slide{i + 1}.xml.rels', text)
        ids.append(f'<p:sldId id="{256 + i}" r:id="rIdB{i}"/>')
        rels.append(f'<Relationship Id="rIdB{i}" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                    f'relationships/slide" Target="slides/slide{i + 1}.xml"/>')
        types.append(f'<Override PartName="/ppt/slides/slide{i + 1}.xml" ContentType="application/'
                     'vnd.openxmlformats-officedocument.presentationml.slide+xml"/>')
    pres = re.sub(r'<p:sldIdLst>.*?</p:sldIdLst>', '<p:sldIdLst>' + ''.join(ids) + '</p:sldIdLst>',
                  z.read('ppt/presentation.xml').decode(), flags=re.S)
    out.writestr('ppt/presentation.xml', pres)
    prels = re.sub(r'<Relationship [^>]*relationships/slide"[^>]*/>', '',
                   z.read('ppt/_rels/presentation.xml.rels').decode())
    out.writestr('ppt/_rels/presentation.xml.rels', prels.replace('</Relationships>', ''.join(rels) + '</Relationships>'))
    ct = re.sub(r'<Override PartName="/ppt/slides/[^>]*/>', '', z.read('[Content_Types].xml').decode())
    out.writestr('[Content_Types].xml', ct.replace('</Types>', ''.join(types) + '</Types>'))
    out.close()

def main():
    build, src = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        deck = os.path.join(tmp, 'hundred.pptx')
        hundred(src, deck)
        t0 = time.monotonic()
        ours = subprocess.run([os.path.join(build, 'bench', 'deck_render'), deck, tmp, '--first'],
                              check=True, capture_output=True, text=True).stdout.strip()
        t1 = time.monotonic()
        subprocess.run(['soffice', '-env:UserInstallation=file://' + tmp + '/profile', '--headless',
                        '--convert-to', 'pdf', '--outdir', tmp, deck], check=True, capture_output=True)
        t2 = time.monotonic()
        pages = re.search(r'Pages:\s+(\d+)', subprocess.run(['pdfinfo', os.path.join(tmp, 'hundred.pdf')],
                                                            capture_output=True, text=True).stdout).group(1)
        print(f'ours ({ours}): {t1 - t0:.3f} s wall, process included')
        print(f'LibreOffice to PDF ({pages} pages): {t2 - t1:.3f} s')
        print(f'ratio: {(t1 - t0) / (t2 - t1):.4f}')

if __name__ == '__main__':
    main()
