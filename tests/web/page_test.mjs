// The built-in page in headless Chromium against the service with a fake engine.
// Usage: node page_test.mjs <karvo_http_testserver>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(pathToFileURL(join(here, 'node_modules', 'x.js')));
const { chromium } = require('playwright-core');

const serverBinary = process.argv[2];
// Every wait here is for a condition; the bound only ends one for what is not coming.
const giveUpMs = 120000;
const work = mkdtempSync(join(tmpdir(), 'karvo-web-'));
let server;
let base;
let context;

// A 24-bit BMP: white with a black bar, so the fake engine reports "fake WxH".
function bmp(width, height) {
  const row = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + row * height;
  const b = Buffer.alloc(size, 0xff);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(0, 6);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(0, 30);
  b.writeUInt32LE(row * height, 34);
  b.fill(0, 38, 54);
  for (let y = Math.floor(height / 3); y < Math.floor((2 * height) / 3); y++) {
    for (let x = Math.floor(width / 4); x < Math.floor((3 * width) / 4); x++) {
      b.fill(0, 54 + y * row + x * 3, 54 + y * row + x * 3 + 3);
    }
  }
  return b;
}

// A small PDF of US-letter pages, each with a black rectangle.
function pdf(pages) {
  const objects = [];
  const kids = [];
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  objects.push(null); // pages, filled below
  for (let i = 0; i < pages; i++) {
    const pageId = objects.length + 1;
    const contentId = pageId + 1;
    kids.push(`${pageId} 0 R`);
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${contentId} 0 R /Resources << >> >>`);
    const stream = '0 0 0 rg 100 600 300 40 re f';
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const dataHome = join(work, 'data');

// The service with the fake engine and the history below; its process and address.
async function startServer(extraArgs) {
  const child = spawn(serverBinary, ['--port', '0', '--fake', ...extraArgs], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, QT_QPA_PLATFORM: 'offscreen' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('server did not start')), giveUpMs);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /\[http\] started: (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => reject(new Error(`server exited with ${code}`)));
  });
  return { child, address };
}

before(async () => {
  mkdirSync(join(dataHome, 'Karvo', 'history'), { recursive: true });
  writeFileSync(join(dataHome, 'Karvo', 'history', 'history.json'), JSON.stringify([
    { content: 'newest <b>bold</b>', favorite: false, image: '', preview: 'newest', text: '', time: '2026-02-03 04:05:06' },
    { content: '', favorite: false, image: '', preview: 'older preview', text: '', time: '2026-01-01 00:00:00' },
  ], null, 4));
  ({ child: server, address: base } = await startServer([]));
  context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: giveUpMs,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (context) await context.close();
  if (server) server.kill();
  rmSync(work, { recursive: true, force: true });
});

async function openPage() {
  const page = await context.newPage();
  page.setDefaultTimeout(giveUpMs);
  await page.goto(base + '/');
  return page;
}

async function choose(page, files) {
  await page.setInputFiles('#chooser', files);
  await page.waitForFunction(() => /识别完成/.test(document.getElementById('status').textContent));
}

test('the page loads with its heading and placeholder', async () => {
  const page = await openPage();
  assert.equal(await page.title(), 'Karvo');
  assert.equal(await page.textContent('.online'), 'HTTP 服务在线');
  assert.equal(await page.textContent('#result'), '上传图片后显示识别结果');
  assert.equal(await page.isDisabled('#copyAll'), true);
  await page.close();
});

test('an uploaded image shows its text', async () => {
  const page = await openPage();
  await choose(page, [{ name: 'shot.bmp', mimeType: 'image/bmp', buffer: bmp(40, 20) }]);
  assert.equal((await page.textContent('#result')).trim(), 'fake 40x20');
  assert.equal(await page.textContent('#files .fstate'), '完成');
  assert.equal(await page.textContent('#status'), '识别完成：1/1 成功');
  assert.equal(await page.isDisabled('#copyAll'), false);
  await page.close();
});

test('uploads ask for a layout strategy the service knows', async () => {
  const page = await openPage();
  const asked = [];
  page.on('request', (request) => { if (/\/ocr\?/.test(request.url())) asked.push(new URL(request.url())); });
  await choose(page, [{ name: 'shot.bmp', mimeType: 'image/bmp', buffer: bmp(40, 20) },
                      { name: 'scan.pdf', mimeType: 'application/pdf', buffer: pdf(1) }]);
  assert.equal(asked.length, 2);
  const known = ['multi_para', 'multi_line', 'multi_none', 'single_para', 'single_line', 'single_none', 'single_code'];
  for (const url of asked) {
    assert.equal(url.searchParams.get('layout'), '1');
    assert.ok(known.includes(url.searchParams.get('layoutStrategy')), url.search);
  }
  await page.close();
});

test('a PDF of two pages shows the text of both pages', async () => {
  const page = await openPage();
  await choose(page, [{ name: 'scan.PDF', mimeType: 'application/pdf', buffer: pdf(2) }]);
  assert.equal((await page.textContent('#result')).trim(), 'fake 1275x1650\n\nfake 1275x1650');
  await page.close();
});

// The fake engine reads one short line per image; a scanned table or a long URL gives lines
// far wider than the window. Each reply of the service gets such lines added to its text.
const longLines = [
  '| 序号 | 商品名称 | 规格型号 | 单位 | 数量 | 单价 | 金额 |'.repeat(12),
  'https://example.com/' + 'a1b2c3d4e5'.repeat(40),
  '增值税专用发票'.repeat(60),
].join('\n');

async function withLongLines(page) {
  await page.route(/\/ocr\?/, async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).split('\n').map((line) => {
      if (!line.trim()) return line;
      const doc = JSON.parse(line);
      if (typeof doc.text === 'string') doc.text += longLines;
      return JSON.stringify(doc);
    }).join('\n');
    await route.fulfill({ status: response.status(), contentType: response.headers()['content-type'], body });
  });
}

// Nothing reaches past the right edge of the window, and the drop zone lies inside it.
async function layoutInside(page) {
  return page.evaluate(() => {
    const drop = document.getElementById('drop').getBoundingClientRect();
    const pre = document.querySelector('#result pre');
    return {
      pageWidth: document.documentElement.scrollWidth,
      viewport: window.innerWidth,
      dropLeft: drop.left,
      dropRight: drop.right,
      dropTop: drop.top,
      viewportHeight: window.innerHeight,
      preOverflow: pre ? pre.scrollWidth - pre.clientWidth : 0,
    };
  });
}

for (const width of [780, 1280]) {
  test(`long result lines wrap inside a ${width} px window`, async () => {
    const page = await context.newPage();
    await page.setViewportSize({ width, height: 900 });
    await withLongLines(page);
    await page.goto(base + '/');
    const uploads = [
      [{ name: 'shot.bmp', mimeType: 'image/bmp', buffer: bmp(40, 20) }],
      [{ name: 'scan.pdf', mimeType: 'application/pdf', buffer: pdf(2) }],
      [{ name: 'a-file-name-without-any-break-' + 'x'.repeat(150) + '.bmp', mimeType: 'image/bmp', buffer: bmp(30, 20) },
       { name: 'report.pdf', mimeType: 'application/pdf', buffer: pdf(1) }],
    ];
    for (const files of uploads) {
      await choose(page, files);
      assert.match(await page.textContent('#result'), /增值税专用发票/);
      const m = await layoutInside(page);
      const what = `${width} px after ${files.map((f) => f.name).join(', ')}: ${JSON.stringify(m)}`;
      assert.ok(m.pageWidth <= m.viewport, `page scrolls sideways at ${what}`);
      assert.ok(m.dropLeft >= 0 && m.dropRight <= m.viewport, `drop zone not inside the window at ${what}`);
      assert.ok(m.dropTop >= 0 && m.dropTop < m.viewportHeight, `drop zone not in sight at ${what}`);
      assert.ok(m.preOverflow <= 0, `result lines do not wrap at ${what}`);
    }
    await page.close();
  });
}

test('file names with markup are shown as text, failures count as failures', async () => {
  const page = await openPage();
  let dialogs = 0;
  page.on('dialog', (d) => { dialogs++; d.dismiss(); });
  const evil = '<img src=x onerror=alert(1)>.bmp';
  await choose(page, [
    { name: evil, mimeType: 'image/bmp', buffer: bmp(30, 30) },
    { name: 'junk.png', mimeType: 'image/png', buffer: Buffer.from('not an image') },
  ]);
  const names = await page.$$eval('#result .section .name', (els) => els.map((e) => e.textContent));
  assert.deepEqual(names, [evil, 'junk.png']);
  assert.equal(await page.$$eval('#result img, #files img', (els) => els.length), 0);
  assert.equal(await page.textContent('#files li:first-child .fname'), evil);
  assert.equal(await page.textContent('#files li:nth-child(2) .fstate'), '失败');
  assert.match(await page.textContent('#result'), /错误：cannot decode image/);
  assert.equal(await page.textContent('#status'), '识别完成：1/2 成功');
  assert.equal(dialogs, 0);
  await page.close();
});

test('copy works without the clipboard API', async () => {
  const page = await context.newPage();
  await page.addInitScript(() => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    document.addEventListener('copy', (e) => { window.__copied = e.target.value; }, true);
  });
  await page.goto(base + '/');
  await choose(page, [{ name: 'a.bmp', mimeType: 'image/bmp', buffer: bmp(20, 10) }]);
  await page.click('#copyAll');
  await page.waitForFunction(() => document.getElementById('copyAll').textContent === '已复制');
  assert.equal(await page.evaluate(() => window.__copied), 'fake 20x10');
  await page.close();
});

test('the tidy menu rewrites the text', async () => {
  const page = await openPage();
  await choose(page, [
    { name: 'a.bmp', mimeType: 'image/bmp', buffer: bmp(20, 10) },
    { name: 'b.bmp', mimeType: 'image/bmp', buffer: bmp(22, 10) },
  ]);
  await page.click('#tidy');
  await page.click('#menu button[data-op="para"]');
  assert.equal((await page.textContent('#result')).trim(), 'fake 20x10\n\nfake 22x10');
  assert.equal(await page.textContent('#status'), '排版已完成');
  await page.close();
});

test('the history is listed and escaped', async () => {
  const page = await openPage();
  await page.click('#history');
  await page.waitForSelector('#result .section');
  const heads = await page.$$eval('#result .section h3', (els) => els.map((e) => e.textContent));
  assert.deepEqual(heads, ['#1 2026-02-03 04:05:06', '#2 2026-01-01 00:00:00']);
  const bodies = await page.$$eval('#result .section pre', (els) => els.map((e) => e.textContent));
  assert.deepEqual(bodies, ['newest <b>bold</b>', 'older preview']);
  assert.equal(await page.$$eval('#result b', (els) => els.length), 0);
  await page.close();
});

// A service with a key asks it of uploads and of the history: the page opened with the key
// (/?token=KEY, taken as the service takes a query: as written) sends it on its requests.
test('a page opened with the key uploads and reads the history', async () => {
  const key = 's3cret+key';
  const { child, address } = await startServer(['--key', key]);
  try {
    for (const opened of [`/?token=${key}`, `/?x=1&token=wrong&token=${key}`]) {
      const page = await context.newPage();
      page.setDefaultTimeout(giveUpMs);
      await page.goto(address + opened);
      await choose(page, [{ name: 'shot.bmp', mimeType: 'image/bmp', buffer: bmp(40, 20) }]);
      assert.equal((await page.textContent('#result')).trim(), 'fake 40x20', opened);
      await page.click('#history');
      await page.waitForSelector('#result .section, #result .err');
      const heads = await page.$$eval('#result .section h3', (els) => els.map((e) => e.textContent));
      assert.deepEqual(heads, ['#1 2026-02-03 04:05:06', '#2 2026-01-01 00:00:00'], opened);
      const [download] = await Promise.all([page.waitForNavigation(), page.click('#dlHistory')]);
      assert.equal(download.status(), 200, opened);
      assert.match(await page.textContent('body'), /^\[2026-02-03 04:05:06\]\nnewest <b>bold<\/b>/, opened);
      await page.close();
    }
    // Opened without the key, or with another one, the page is refused as any client is.
    for (const opened of ['/', '/?token=wrong']) {
      const page = await context.newPage();
      page.setDefaultTimeout(giveUpMs);
      await page.goto(address + opened);
      await choose(page, [{ name: 'shot.bmp', mimeType: 'image/bmp', buffer: bmp(40, 20) }]);
      const uploadError = await page.textContent('#result .err');
      assert.match(uploadError, /错误：invalid api key/, opened);
      // The upload's error stays in view until the history's answer replaces it.
      await page.click('#history');
      await page.waitForFunction(
        (before) => {
          const err = document.querySelector('#result .err');
          return err !== null && err.textContent !== before;
        },
        uploadError,
      );
      assert.equal(await page.textContent('#result .err'), '读取历史失败：invalid api key', opened);
      const [download] = await Promise.all([page.waitForNavigation(), page.click('#dlHistory')]);
      assert.equal(download.status(), 401, opened);
      await page.close();
    }
  } finally {
    child.kill();
  }
});

test('a page of another origin cannot read the history', async () => {
  const page = await context.newPage();
  // Same host, other port: another origin, as any web site the user visits would be.
  await page.goto('about:blank');
  const result = await page.evaluate(async (url) => {
    try {
      const r = await fetch(url + '/history');
      return 'read:' + r.status;
    } catch (e) {
      return 'blocked';
    }
  }, base);
  assert.equal(result, 'blocked');
  await page.close();
});

// A page of another origin on this machine (another port): what a web site the user visits,
// or a page saved to the disk, can do against the service.
async function foreignPage() {
  const { createServer } = await import('node:http');
  const other = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const page = await context.newPage();
  page.setDefaultTimeout(giveUpMs);
  await page.goto(`http://127.0.0.1:${other.address().port}/`);
  return { page, close: async () => { await page.close(); other.close(); } };
}

test('a page of another origin gets no text out of a drawing that names a local picture', async () => {
  const secret = join(work, 'secret.bmp');
  writeFileSync(secret, bmp(40, 20));
  const drawing = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" '
    + `height="20"><image xlink:href="${secret}" width="40" height="20"/></svg>`;
  const { page, close } = await foreignPage();
  // text/plain needs no preflight, and the recognition routes let any origin read their replies.
  const post = (body) => page.evaluate(async ({ url, body, binary }) => {
    const data = binary ? Uint8Array.from(atob(body), (c) => c.charCodeAt(0)) : body;
    const r = await fetch(url + '/ocr-raw', { method: 'POST', body: data, headers: { 'Content-Type': 'text/plain' } });
    return r.text();
  }, body);
  // The way is open: the picture itself, posted, is read.
  const direct = JSON.parse(await post({ url: base, body: bmp(40, 20).toString('base64'), binary: true }));
  assert.equal(direct.text, 'fake 40x20\n');
  const reply = JSON.parse(await post({ url: base, body: drawing, binary: false }));
  assert.deepEqual(reply, { code: 1, msg: 'cannot decode image' });
  await close();
});
