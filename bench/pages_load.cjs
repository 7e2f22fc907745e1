#!/usr/bin/env node
// Times pages in the system Chromium (headless, through puppeteer-core from
// tests/pages/node_modules): for each page the time from navigation start
// to its load event (best of RUNS fresh tabs), and with --filter the time of
// a keystroke in the modern page's filter box, from the input event to the
// next animation frame (performance.now() in the page), over several keys.
//   node bench/pages_load.cjs [--runs N] [--filter TEXT] PAGE...
// Prints one line per page: "PAGE load MS" and "PAGE keystroke max MS median MS".
'use strict';
const path = require('path');
const fs = require('fs');
module.paths.unshift(path.join(__dirname, '..', 'tests', 'pages', 'node_modules'));
const puppeteer = require('puppeteer-core');

const pages = [];
let runs = 3;
let filter = '';
for (let i = 2; i < process.argv.length; i++) {
  if (process.argv[i] === '--runs') runs = Number(process.argv[++i]);
  else if (process.argv[i] === '--filter') filter = process.argv[++i];
  else pages.push(path.resolve(process.argv[i]));
}

async function main() {
  const executablePath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(fs.existsSync);
  const browser = await puppeteer.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
  });
  try {
    for (const file of pages) {
      let best = Infinity;
      for (let r = 0; r < runs; r++) {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 800 });
        await page.goto('file://' + file, { waitUntil: 'load', timeout: 120000 });
        const load = await page.evaluate(
          () => performance.getEntriesByType('navigation')[0].loadEventStart);
        best = Math.min(best, load);
        await page.close();
      }
      console.log(`${path.basename(file)} load ${best.toFixed(1)}`);
      if (filter && (await hasFilter(browser, file))) await keystrokes(browser, file);
    }
  } finally {
    await browser.close();
  }
}

async function hasFilter(browser, file) {
  return fs.readFileSync(file, 'utf8').includes('id="q"');
}

async function keystrokes(browser, file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto('file://' + file, { waitUntil: 'load', timeout: 120000 });
  // The page folds its texts just after the load event; give it that time.
  await new Promise((r) => setTimeout(r, 3000));
  await page.evaluate(() => {
    window.__times = [];
    document.addEventListener('input', () => {
      const t0 = performance.now();
      requestAnimationFrame(() => window.__times.push(performance.now() - t0));
    }, true);
  });
  await page.focus('#q');
  // Narrowing, then widening again (Backspace), one key at a time.
  for (const key of [...filter]) {
    await page.keyboard.type(key);
    await new Promise((r) => setTimeout(r, 200));
  }
  for (let i = 0; i < filter.length; i++) {
    await page.keyboard.press('Backspace');
    await new Promise((r) => setTimeout(r, 200));
  }
  const times = (await page.evaluate(() => window.__times)).sort((a, b) => a - b);
  const max = times[times.length - 1];
  const median = times[Math.floor(times.length / 2)];
  console.log(`${path.basename(file)} keystroke max ${max.toFixed(1)} median ${median.toFixed(1)} keys ${times.length}`);
  await page.close();
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(2);
});
