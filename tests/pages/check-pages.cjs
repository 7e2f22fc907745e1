#!/usr/bin/env node
// Checks modern road-map pages where readers meet them: the Nu HTML Checker
// (vnu.jar on the system Java), and the system Chromium through
// puppeteer-core for axe-core's WCAG 2.1 A and AA rules in light and dark,
// the layout at 390x844 and 1280x800 (with screenshots), the print styles, the
// filter, the page without script, and the requests the browser makes from
// file:// and from a server of this script's own on 127.0.0.1.
//
//   node check-pages.cjs --dir DIR --pages a.html,b.html [--shots DIR]
//                        [--rows N] [--filter TEXT=COUNT]...
//
// Prints one line per finding and "N passed, N failed" at the end; exits 1
// when anything failed, 2 when it could not run.
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const { execFileSync } = require('child_process');

const args = { filters: [] };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  const v = process.argv[++i];
  if (a === '--dir') args.dir = path.resolve(v);
  else if (a === '--pages') args.pages = v.split(',');
  else if (a === '--shots') args.shots = path.resolve(v);
  else if (a === '--rows') args.rows = Number(v);
  else if (a === '--filter') args.filters.push(v);
  else {
    console.error('unknown argument ' + a);
    process.exit(2);
  }
}
if (!args.dir || !args.pages) {
  console.error('give --dir and --pages');
  process.exit(2);
}

const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
let passed = 0;
let failed = 0;
function check(ok, what, detail) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log('FAIL ' + what + (detail ? ': ' + detail : ''));
  }
}

function chromiumPath() {
  for (const p of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (p && fs.existsSync(p)) return p;
  }
  return null;
}

// The Nu HTML Checker: no message of type "error" on any page.
function validate() {
  const jar = require.resolve('vnu-jar/build/dist/vnu.jar');
  const files = args.pages.map((p) => path.join(args.dir, p));
  let out;
  try {
    out = execFileSync('java', ['-jar', jar, '--format', 'json', '--stdout', ...files], {
      encoding: 'utf8',
      maxBuffer: 64 << 20,
    });
  } catch (e) {
    out = e.stdout; // vnu exits 1 when it reports errors
  }
  const messages = JSON.parse(out).messages || [];
  for (const page of args.pages) {
    const errors = messages.filter(
      (m) => m.type === 'error' && decodeURIComponent(m.url || '').endsWith('/' + page));
    check(errors.length === 0, 'vnu ' + page,
      errors.slice(0, 5).map((m) => `${m.lastLine}: ${m.message}`).join(' | '));
  }
  const fatal = messages.filter((m) => m.type === 'non-document-error');
  check(fatal.length === 0, 'vnu ran', fatal.map((m) => m.message).join(' | '));
}

// A server of the directory on 127.0.0.1 that logs every path asked for.
function serve(dir) {
  const log = [];
  const server = http.createServer((req, res) => {
    log.push(req.url);
    const file = path.join(dir, decodeURIComponent(req.url.split('?')[0]));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, log, port: server.address().port })));
}

async function main() {
  validate();
  const puppeteer = require('puppeteer-core');
  const executablePath = chromiumPath();
  if (!executablePath) {
    console.error('chromium not found');
    process.exit(2);
  }
  const browser = await puppeteer.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
  });
  const { server, log, port } = await serve(args.dir);
  try {
    for (const name of args.pages) await checkPage(browser, name, port, log);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

async function newPage(browser, width, height, script = true) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  await page.setJavaScriptEnabled(script);
  return page;
}

async function checkPage(browser, name, port, serverLog) {
  const fileUrl = 'file://' + path.join(args.dir, name);
  const base = path.basename(name, '.html');

  // Requests: the page alone, from the disk and from the server, with
  // script and without.
  for (const [where, url] of [['file', fileUrl], ['http', `http://127.0.0.1:${port}/${name}`]]) {
    for (const script of [true, false]) {
      const page = await newPage(browser, 1280, 800, script);
      const requests = [];
      page.on('request', (r) => requests.push(r.url()));
      serverLog.length = 0;
      await page.goto(url, { waitUntil: 'load' });
      await new Promise((r) => setTimeout(r, 300)); // a late icon request would come now
      const what = `${name} from ${where}${script ? '' : ' without script'}`;
      check(requests.length === 1 && requests[0] === url, 'only the page is requested: ' + what,
        requests.join(' '));
      if (where === 'http') {
        check(serverLog.length === 1, 'the server is asked for the page alone: ' + what,
          serverLog.join(' '));
      }
      if (!script) {
        const shown = await page.evaluate(() => ({
          box: getComputedStyle(document.getElementById('filter')).display,
          rows: [...document.querySelectorAll('tbody tr')].filter(
            (r) => r.cells[0].tagName === 'TD' && r.offsetParent !== null).length,
        }));
        check(shown.box === 'none', 'no filter box without script: ' + what, shown.box);
        if (args.rows !== undefined)
          check(shown.rows === args.rows, 'every row without script: ' + what, shown.rows);
      }
      await page.close();
    }
  }

  // axe-core, WCAG 2.1 A and AA, light and dark.
  for (const scheme of ['light', 'dark']) {
    const page = await newPage(browser, 1280, 800);
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.goto(fileUrl, { waitUntil: 'load' });
    await page.evaluate(axeSource);
    const result = await page.evaluate(() =>
      window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
        resultTypes: ['violations'],
      }));
    check(result.violations.length === 0, `axe ${scheme}: ${name}`,
      result.violations.map((v) => `${v.id} (${v.nodes.length}): ${v.help}`).join(' | '));
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check(scheme === 'dark' ? background !== 'rgb(255, 255, 255)' : background === 'rgb(255, 255, 255)',
      `${scheme} colours: ${name}`, background);
    if (args.shots && scheme === 'dark')
      await page.screenshot({ path: path.join(args.shots, `${base}-1280-dark.png`) });
    await page.close();
  }

  // A phone: no sideways scrolling, readable text, rows as cards.
  {
    const page = await newPage(browser, 390, 844);
    await page.goto(fileUrl, { waitUntil: 'load' });
    const m = await page.evaluate(() => {
      const td = [...document.querySelectorAll('tbody td')].find((c) => c.querySelector('a'));
      return {
        scroll: document.documentElement.scrollWidth,
        width: window.innerWidth,
        body: parseFloat(getComputedStyle(document.body).fontSize),
        cell: td ? parseFloat(getComputedStyle(td).fontSize) : 16,
        rowDisplay: td ? getComputedStyle(td.parentElement).display : 'block',
        firstIsLink: td ? td.firstElementChild && td.firstElementChild.tagName === 'A' : true,
      };
    });
    check(m.scroll <= m.width, '390 px without sideways scrolling: ' + name, `${m.scroll} > ${m.width}`);
    check(m.body >= 14 && m.cell >= 14, 'text of 14 px or more at 390 px: ' + name, `${m.body}/${m.cell}`);
    check(m.rowDisplay === 'block' && m.firstIsLink, 'rows as cards, the link first: ' + name,
      m.rowDisplay);
    if (args.shots) {
      await page.screenshot({ path: path.join(args.shots, `${base}-390.png`) });
      await page.screenshot({ path: path.join(args.shots, `${base}-390-full.png`), fullPage: true });
    }
    await page.close();
  }

  // A desktop: the columns line up under their headings.
  {
    const page = await newPage(browser, 1280, 800);
    await page.goto(fileUrl, { waitUntil: 'load' });
    const off = await page.evaluate(() => {
      const heads = [...document.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect());
      const bad = [];
      const rows = [...document.querySelectorAll('tbody tr')].filter((r) => r.cells[0].tagName === 'TD');
      for (const r of rows.slice(0, 300)) {
        [...r.cells].forEach((c, i) => {
          const b = c.getBoundingClientRect();
          if (Math.abs(b.left - heads[i].left) > 0.5 || Math.abs(b.width - heads[i].width) > 0.5)
            bad.push(`${r.cells[0].textContent} col ${i}`);
        });
      }
      return { bad, heads: heads.length, scroll: document.documentElement.scrollWidth };
    });
    check(off.heads === 4 && off.bad.length === 0, 'columns line up at 1280 px: ' + name,
      off.bad.slice(0, 5).join(', '));
    check(off.scroll <= 1280, '1280 px without sideways scrolling: ' + name, off.scroll);
    if (args.shots) await page.screenshot({ path: path.join(args.shots, `${base}-1280.png`) });

    // The filter: case and accents ignored.
    for (const f of args.filters) {
      const [text, want] = f.split('=');
      await page.$eval('#q', (q) => { q.value = ''; });
      await page.type('#q', text);
      const got = await page.evaluate(() => ({
        rows: [...document.querySelectorAll('tbody tr')].filter(
          (r) => r.cells[0].tagName === 'TD' && !r.hidden).length,
        shown: document.getElementById('shown').textContent,
        boxShown: getComputedStyle(document.getElementById('filter')).display !== 'none',
      }));
      check(got.boxShown && got.rows === Number(want), `filter "${text}" shows ${want}: ${name}`,
        `${got.rows} (${got.shown})`);
    }
    if (args.shots && args.filters.length)
      await page.screenshot({ path: path.join(args.shots, `${base}-1280-filtered.png`) });

    // Print: no filter box, no jump bar.
    await page.emulateMediaType('print');
    const print = await page.evaluate(() => ({
      box: getComputedStyle(document.getElementById('filter')).display,
      jump: document.querySelector('.jump') ? getComputedStyle(document.querySelector('.jump')).display : 'none',
    }));
    check(print.box === 'none' && print.jump === 'none', 'print without filter and jump bar: ' + name,
      JSON.stringify(print));
    await page.close();
  }
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(2);
});
