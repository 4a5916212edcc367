// Editing a deck in a real browser, with the engine worker drawing the slides and with the native
// slide images (?wasmpptx=0): shapes selected, moved, resized, retyped, formatted, inserted and
// deleted, slides added, moved and deleted, undone and redone; after each step every image shown
// matches the native image of its slide.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { root, waitForAsync } from './harness.mjs';
import {
  useDeckPage, page, shots, openDeck, allDrawn, assertSlidesMatchNative, shapeOn, shapesOf, status, waitStatus, posts, drag,
  stripMenu, menuItem, checkDownload,
} from './deckpage.mjs';

useDeckPage();

for (const [mode, query] of [['worker', ''], ['native', '?wasmpptx=0']]) {
  test(`editing shapes (${mode}): select, move, resize, text, bold, colour, insertions, delete`, async () => {
    await openDeck(query);
    await allDrawn();
    // A click on a shape selects it; a click beside every shape clears the selection.
    const blue = await shapeOn(1, 'Blue box');
    await page.mouse.click(blue.cx, blue.cy);
    assert.equal(await page.locator('.shapesel').count(), 1);
    assert.equal(await page.locator('.shapesel .shsel-h').count(), 8);
    assert.equal(await status(), `khối ${blue.i} — kéo để di chuyển · góc để đổi cỡ · nhấn để sửa chữ`);
    await page.mouse.click(blue.left + 700 * blue.k, blue.top + 900 * blue.k);
    assert.equal(await page.locator('.shapesel').count(), 0);

    // Move by 60 × 40 window pixels.
    await page.mouse.click(blue.cx, blue.cy);
    await drag({ x: blue.cx, y: blue.cy }, 60, 40);
    await waitStatus('đã di chuyển hộp');
    let now = (await shapesOf(1)).find((s) => s.t === 'Blue box');
    assert.ok(Math.abs(now.x - (blue.x + 60 / blue.k)) < 5 && Math.abs(now.y - (blue.y + 40 / blue.k)) < 5, JSON.stringify(now));
    await assertSlidesMatchNative(`${mode} after moving`);

    // The west handle dragged past the east edge leaves 40 layout pixels, east edge kept.
    // The selection stays on the moved box.
    const moved = await shapeOn(1, 'Blue box');
    const sel = await page.locator('.shapesel').boundingBox();
    assert.ok(Math.abs(sel.x - moved.left) < 3 && Math.abs(sel.y - moved.top) < 3, JSON.stringify([sel, moved]));
    const west = await page.locator('.shapesel .h-w').boundingBox();
    await drag({ x: west.x + 5, y: west.y + 5 }, 400, 0);
    await waitStatus('đã di chuyển hộp');
    now = (await shapesOf(1)).find((s) => s.t === 'Blue box');
    assert.ok(Math.abs(now.w - 40) < 4 && Math.abs(now.x + now.w - (moved.x + moved.w)) < 4, JSON.stringify([moved, now]));

    // A 2-pixel drag on a selected shape is a click: the text editor opens; Enter saves once.
    const round = await shapeOn(1, 'Round');
    await page.mouse.click(round.cx, round.cy);
    await drag({ x: round.cx, y: round.cy }, 1, 1);
    await page.waitForSelector('textarea.celledit.shapeedit');
    assert.equal(await page.locator('textarea.shapeedit').inputValue(), 'Round');
    assert.equal(await page.locator('#shapefmtbar').isVisible(), true);
    const before = posts('/settext');
    await page.keyboard.type('Hình tròn mới');
    await page.keyboard.press('Enter');
    await waitStatus('đã lưu chữ');
    await page.waitForTimeout(300);
    assert.equal(posts('/settext') - before, 1);
    assert.equal(await page.locator('textarea.shapeedit').count(), 0);
    assert.ok((await shapesOf(1)).some((s) => s.t === 'Hình tròn mới'));
    await assertSlidesMatchNative(`${mode} after the text`);

    // Bold and a colour from the format bar, the editor keeping the focus.
    const title = await shapeOn(1, 'Shapes and colours');
    await page.mouse.click(title.cx, title.cy);
    await page.mouse.click(title.cx, title.cy);
    await page.waitForSelector('textarea.shapeedit');
    await page.locator('#shapefmtbar button', { hasText: 'đậm' }).dispatchEvent('mousedown');
    await waitStatus('đã định dạng');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('shapeedit')), true);
    await page.locator('#shapefmtbar input[type=color]').evaluate((c) => {
      c.value = '#12ab34';
      c.dispatchEvent(new Event('change'));
    });
    await waitForAsync(page, async () => {
      const st = await (await fetch('/state')).json();
      return st.shapes[0].shapes.some((s) => s.t === 'Shapes and colours' && s.c === '12AB34' && s.b);
    });
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('textarea.shapeedit').count(), 0);
    await assertSlidesMatchNative(`${mode} after bold and colour`);

    // A text box, a table of at most 30 × 20 and a picture at most 480 px wide, from the strip.
    const count = (await shapesOf(2)).length;
    await stripMenu(2);
    await menuItem('Chèn hộp văn bản');
    await waitStatus('đã thêm hộp văn bản');
    assert.equal((await shapesOf(2)).length, count + 1);
    const sent = [];
    const onReq = (r) => { if (r.method() === 'POST') sent.push([new URL(r.url()).pathname, r.postData()]); };
    page.on('request', onReq);
    await stripMenu(2);
    await menuItem('Chèn bảng…');
    await page.locator('#dlgInput').fill('50x50');
    await page.locator('#dlg .dlg-ok').click();
    await page.waitForSelector('.toast >> text=Đã chèn bảng');
    await stripMenu(3);
    const chooser = page.waitForEvent('filechooser');
    await menuItem('Chèn hình ảnh…');
    await (await chooser).setFiles({ name: 'Biểu đồ.PNG', mimeType: 'image/png', buffer: readFileSync(path.join(root, 'tests/fixtures/golden/chart-column.png')) });
    await page.waitForSelector('.toast >> text=Đã chèn ảnh');
    page.off('request', onReq);
    const table = JSON.parse(sent.find(([p]) => p === '/pptx-instable')[1]);
    assert.deepEqual([table.slide, table.rows, table.cols], [2, 30, 20]);
    const pic = JSON.parse(sent.find(([p]) => p === '/pptx-inspic')[1]);
    assert.deepEqual([pic.slide, pic.wpx, pic.hpx, pic.ext], [3, 480, 320, 'png']);
    await assertSlidesMatchNative(`${mode} after the insertions`);

    // Delete removes the selected shape.
    const tilted = await shapeOn(1, 'Tilted');
    await page.mouse.click(tilted.cx, tilted.cy);
    await page.keyboard.press('Delete');
    await waitStatus('đã xóa hình');
    assert.equal((await shapesOf(1)).some((s) => s.t === 'Tilted'), false);
    await assertSlidesMatchNative(`${mode} after deleting`);
    if (mode === 'worker') {
      await page.screenshot({ path: path.join(shots, 'deck-edited.png') });
      await checkDownload('Hình tròn mới', 1);
    }
  });

  test(`slide operations, undo and redo (${mode})`, async () => {
    await openDeck(query);
    const first = await stripMenu(1);
    assert.equal(first['Chuyển lên'], false);
    assert.equal(first['Chuyển xuống'], true);
    assert.equal(first['Xoá trang'], true);
    await menuItem('Nhân đôi trang');
    await waitStatus('đã cập nhật — 4 trang');
    assert.equal(await page.locator('.filmitem').count(), 4);
    const last = await stripMenu(4);
    assert.equal(last['Chuyển lên'], true);
    assert.equal(last['Chuyển xuống'], false);
    await menuItem('Trang chiếu mới');
    await waitStatus('đã cập nhật — 5 trang');
    // Slide 3 (the third of the file) moves up: same count, other order.
    await stripMenu(4);
    await menuItem('Chuyển lên');
    await waitStatus('đã cập nhật — 5 trang');
    await assertSlidesMatchNative(`${mode} after moving a slide`);
    await stripMenu(3);
    await menuItem('Xoá trang');
    await page.waitForSelector('#dlg h2 >> text=Xoá trang chiếu?');
    assert.equal(await page.locator('#dlg p').textContent(), 'Xoá trang 3? Thao tác này chưa thể hoàn tác.');
    await page.locator('#dlg .dlg-ok').click();
    await waitStatus('đã cập nhật — 4 trang');
    await assertSlidesMatchNative(`${mode} after deleting a slide`);
    // The new blank slide (now the fourth) has no notes.
    await page.locator('.filmitem').nth(3).click();
    await page.waitForFunction(() => document.getElementById('notesBody').textContent === '(không có ghi chú)');

    await page.keyboard.press('Control+z');
    await page.waitForSelector('.toast >> text=Đã hoàn tác');
    assert.equal(await page.locator('.filmitem').count(), 5);
    await assertSlidesMatchNative(`${mode} after undo`);
    await page.keyboard.press('Control+Shift+Z');
    await page.waitForSelector('.toast >> text=Đã làm lại');
    assert.equal(await page.locator('.filmitem').count(), 4);
    await page.keyboard.press('Control+y');
    await waitStatus('không còn thao tác để làm lại');
    for (let k = 0; k < 4; k++) {
      await page.keyboard.press('Control+z');
      await waitStatus('đã hoàn tác');
      await page.evaluate(() => { document.getElementById('sbStatus').textContent = ''; });
    }
    await assertSlidesMatchNative(`${mode} after undoing everything`);
    await page.keyboard.press('Control+z');
    await waitStatus('không còn thao tác để hoàn tác');
    await page.waitForSelector('.toast.info >> text=không còn thao tác để hoàn tác');
    assert.equal(await page.locator('.filmitem').count(), 3);
  });
}
