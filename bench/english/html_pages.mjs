// Screenshots of HTML pages in headless Chromium with the text of each picture, line by line, as
// the browser laid it out, for the English reading benchmark (english_bench.sh):
//
//   node html_pages.mjs JOBS.json
//
// JOBS.json is a list of jobs {source, out, name, width, height, dpr, count, dense, code}: the
// page `source` (a file) is laid out `width` CSS pixels wide at device pixel ratio `dpr` (1.25
// and 1.5 too, as a laptop's desktop scales); the `count` windows of about `height` CSS pixels
// that hold the most text are shot as OUT/NAME-K.png, each with OUT/NAME-K.txt. With `code` a
// character of a code block or a table (pre, table) weighs four in the choice of windows.
// With `dense` the page's paragraphs are set again as one full screen (width x height, 47
// lines of 16 px DejaVu Sans 21 px apart) and shot once.
//
// The truth is the DOM's: every character's box from a Range, characters grouped into lines
// by where they sit, a blank between two characters where the text had white space between
// them or where they stand apart by more than 0.4 em (table cells, a box's padding). A line
// runs left to right; two runs of one height more than 2 em apart are two lines, as a reader
// sees two columns, but a row of a code block or a table is one line however wide its gaps.
// Only characters inside the window and inside every box that clips them are taken. So inline
// code keeps exactly the blanks the page shows, which pdftotext cannot tell.
// Chromium is driven through playwright-core from tests/web (scripts/setup.sh --tests).
import { readFileSync, writeFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(pathToFileURL(join(here, '..', '..', 'tests', 'web', 'node_modules', 'x.js')));
const { chromium } = require('playwright-core');

// In the page: every visible character that is not white space, in DOM order, as
// [char, left, top, right, bottom (document pixels), white space before it, font size, whether
// it stands in a code block or a table].
function collectCharacters() {
  const out = [];
  const range = document.createRange();
  const clips = new Map();
  const visible = new Map();
  const big = { x0: -1e9, y0: -1e9, x1: 1e9, y1: 1e9 };
  // The box an element's content is clipped to: its own where it hides overflow, within its
  // parent's.
  function clipOf(el) {
    if (!el || el === document.documentElement) return big;
    if (clips.has(el)) return clips.get(el);
    const parent = clipOf(el.parentElement);
    let box = parent;
    const st = getComputedStyle(el);
    if (st.overflowX !== 'visible' || st.overflowY !== 'visible') {
      const r = el.getBoundingClientRect();
      box = { x0: Math.max(parent.x0, r.left + scrollX), y0: Math.max(parent.y0, r.top + scrollY),
              x1: Math.min(parent.x1, r.right + scrollX), y1: Math.min(parent.y1, r.bottom + scrollY) };
    }
    clips.set(el, box);
    return box;
  }
  function shown(el) {
    if (visible.has(el)) return visible.get(el);
    const st = getComputedStyle(el);
    const colour = st.color.match(/[\d.]+/g) || [];
    const ok = st.visibility === 'visible' && st.display !== 'none' && el.getClientRects().length > 0 &&
      !(colour.length === 4 && Number(colour[3]) === 0) && Number(st.opacity) > 0 &&
      !el.closest('script, style, noscript, head, title');
    const result = ok ? { size: parseFloat(st.fontSize), code: !!el.closest('pre, table') } : null;
    visible.set(el, result);
    return result;
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let space = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    const look = shown(el);
    if (!look) continue;
    const clip = clipOf(el);
    const text = node.data;
    for (let i = 0; i < text.length;) {
      const code = text.codePointAt(i);
      const len = code > 0xffff ? 2 : 1;
      const ch = String.fromCodePoint(code);
      if (/\s/u.test(ch) || code === 0xad || code === 0x200b) {
        if (code !== 0xad && code !== 0x200b) space = true;
        i += len;
        continue;
      }
      range.setStart(node, i);
      range.setEnd(node, i + len);
      const rects = range.getClientRects();
      i += len;
      if (!rects.length || rects[0].width <= 0 || rects[0].height <= 0) continue;
      const r = rects[0];
      const box = [r.left + scrollX, r.top + scrollY, r.right + scrollX, r.bottom + scrollY];
      if (box[0] < clip.x0 - 0.5 || box[2] > clip.x1 + 0.5 || box[1] < clip.y0 - 0.5 || box[3] > clip.y1 + 0.5) {
        space = true;
        continue;
      }
      out.push([ch, ...box, space, look.size, look.code]);
      space = false;
    }
  }
  return out;
}

// Sets the page's paragraphs again as one dense screen.
function denseScreen([width, height]) {
  const parts = [];
  for (const el of document.querySelectorAll('p, li, dd')) {
    if (el.querySelector('p, li, dd') || el.closest('.toc, nav, .navheader, .navfooter, #toc')) continue;
    const text = el.textContent.replace(/\s+/g, ' ').trim();
    if (text.split(' ').length >= 12) parts.push(text);
  }
  const lines = Math.min(47, Math.floor((height - 40) / 21));
  document.head.innerHTML = '<meta charset="utf-8">';
  document.body.innerHTML = '';
  document.body.style.cssText = 'margin:0;background:#fff';
  const box = document.createElement('div');
  box.style.cssText = `box-sizing:border-box;width:${width}px;height:${height}px;` +
    `padding:${(height - lines * 21) / 2}px 28px;font:16px/21px "DejaVu Sans";color:#1e1e1e;overflow:hidden`;
  const inner = document.createElement('div');
  inner.style.cssText = `max-height:${lines * 21}px;overflow:hidden`;
  for (const text of parts) {
    const p = document.createElement('p');
    p.style.cssText = 'margin:0';
    p.textContent = text;
    inner.appendChild(p);
  }
  box.appendChild(inner);
  document.body.appendChild(box);
  return lines;
}

const cjk = /[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef\u3000-\u303f]/u;

// Characters grouped into lines: [{top, bottom, chars}], top to bottom.
function lines(chars) {
  const sorted = chars.map((c, i) => ({ ch: c[0], x0: c[1], y0: c[2], x1: c[3], y1: c[4], space: c[5], size: c[6], code: c[7], i }))
    .sort((a, b) => (a.y0 + a.y1) - (b.y0 + b.y1));
  const bands = [];
  for (const c of sorted) {
    const mid = (c.y0 + c.y1) / 2;
    const band = bands.length ? bands[bands.length - 1] : null;
    if (band && mid >= band.y0 && mid <= band.y1) {
      band.chars.push(c);
    } else {
      bands.push({ y0: c.y0, y1: c.y1, chars: [c] });
    }
  }
  const out = [];
  for (const band of bands) {
    band.chars.sort((a, b) => a.x0 - b.x0);
    let run = null;
    let prev = null;
    for (const c of band.chars) {
      const gap = prev ? c.x0 - prev.x1 : 0;
      // A code block's or a table's line stays whole: its columns are one line of the block.
      if (!prev || (gap > 2 * Math.max(c.size, prev.size) && !(c.code && prev.code))) {
        run = { top: c.y0, bottom: c.y1, left: c.x0, text: '', code: 0 };
        out.push(run);
      } else {
        const blank = c.i !== prev.i + 1 ? gap > 0.15 * c.size || !(cjk.test(c.ch) && cjk.test(prev.ch))
          : c.space || gap > 0.4 * c.size;
        if (blank) run.text += ' ';
      }
      run.text += c.ch;
      if (c.code) run.code += 1;
      run.top = Math.min(run.top, c.y0);
      run.bottom = Math.max(run.bottom, c.y1);
      prev = c;
    }
  }
  out.sort((a, b) => (a.top - b.top) || (a.left - b.left));
  return out;
}

// The `count` windows of about `height` pixels with the most characters, not overlapping, each
// cut between lines: [{top, bottom, lines}].
function windows(all, height, count, pageHeight, codeWeight) {
  const chosen = [];
  const tops = [...new Set(all.map((l) => l.top))].sort((a, b) => a - b);
  while (chosen.length < count) {
    let best = null;
    for (const top of tops) {
      const inside = all.filter((l) => l.top >= top && l.bottom <= top + height);
      if (!inside.length) continue;
      const bottom = Math.max(...inside.map((l) => l.bottom));
      if (chosen.some((w) => top < w.bottom && bottom > w.top)) continue;
      // A line that reaches into the window from above or below would be cut by it.
      if (all.some((l) => !inside.includes(l) && l.bottom > top && l.top < bottom)) continue;
      const weight = inside.reduce((n, l) => n + l.text.length + (codeWeight - 1) * l.code, 0);
      if (!best || weight > best.weight) best = { top, bottom, lines: inside, weight };
    }
    if (!best) break;
    chosen.push(best);
  }
  // A margin above and below each window as far as half the gap to the next line, at most 10 px.
  for (const w of chosen) {
    const above = Math.max(0, ...all.filter((l) => l.bottom <= w.top).map((l) => l.bottom));
    const below = Math.min(pageHeight, ...all.filter((l) => l.top >= w.bottom).map((l) => l.top));
    w.top = Math.max(0, w.top - Math.min(10, (w.top - above) / 2));
    w.bottom = Math.min(pageHeight, w.bottom + Math.min(10, (below - w.bottom) / 2));
  }
  return chosen.sort((a, b) => a.top - b.top);
}

const jobs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const giveUpMs = 120000;
// A browser of its own for each job, with a fresh profile: the device pixel ratio and the
// window are set when it starts.
for (const job of jobs) {
  const profile = mkdtempSync(join(tmpdir(), 'karvo-pages-'));
  const height = job.height;
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      timeout: giveUpMs,
      viewport: { width: job.width, height },
      deviceScaleFactor: job.dpr,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync'],
    });
    const page = await context.newPage();
    page.setDefaultTimeout(giveUpMs);
    await page.goto(pathToFileURL(job.source).href, { waitUntil: 'load' });
    await page.evaluate(() => document.fonts.ready);
    mkdirSync(job.out, { recursive: true });
    let shots;
    if (job.dense) {
      await page.evaluate(denseScreen, [job.width, height]);
      await page.evaluate(() => document.fonts.ready);
      shots = [{ top: 0, bottom: height, lines: lines(await page.evaluate(collectCharacters)) }];
    } else {
      const all = lines(await page.evaluate(collectCharacters));
      const pageHeight = await page.evaluate(() => document.documentElement.scrollHeight);
      shots = windows(all, height, job.count, pageHeight, job.code ? 4 : 1);
    }
    for (let k = 0; k < shots.length; ++k) {
      const w = shots[k];
      const name = job.count > 1 ? `${job.name}-${k + 1}` : job.name;
      await page.screenshot({
        path: join(job.out, `${name}.png`), fullPage: true,
        clip: { x: 0, y: Math.round(w.top), width: job.width, height: Math.round(w.bottom) - Math.round(w.top) },
      });
      writeFileSync(join(job.out, `${name}.txt`), w.lines.map((l) => l.text).join('\n') + '\n');
    }
  } finally {
    if (context) await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
