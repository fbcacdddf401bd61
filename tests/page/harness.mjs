// Opens the desktop app's page in Chromium with a scripted page API in place of the app.
//
// The page posts {id, method, args} to window.webkit.messageHandlers.orvane and expects the app
// to call window.orvaneReply(id, ok, value). Here the message handler forwards each call to the
// test's `script` (in Node), and the app's ready signal is the "orvaneready" event.

import { chromium } from 'playwright-core';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// The build substitutes the server URLs into the page; run by hand, the tests do it themselves.
export const PROD_API = process.env.ORVANE_PROD_API ?? 'https://api.orvane.test/v1';
export const STAGING_API = process.env.ORVANE_STAGING_API ?? 'https://staging.orvane.test/v1';
export const ARTIFACTS = resolve(process.env.ORVANE_PAGE_ARTIFACTS ?? join(here, 'artifacts'));

let pageUrlPromise;

async function pageUrl() {
  if (process.env.ORVANE_PAGE_HTML) return pathToFileURL(process.env.ORVANE_PAGE_HTML).href;
  const source = await readFile(join(here, '..', '..', 'app', 'page.html'), 'utf8');
  const html = source.replaceAll('@ORVANE_PROD_API@', PROD_API).replaceAll('@ORVANE_STAGING_API@', STAGING_API);
  await mkdir(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, 'page.html');
  await writeFile(file, html);
  return pathToFileURL(file).href;
}

export function chromiumMissing() {
  return existsSync(CHROMIUM) ? false : `no Chromium at ${CHROMIUM}`;
}

// A settled promise the script can hand out and resolve later (a call that is still running).
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Opens the page. `script` maps page API methods to functions (args spread) giving the answer or
// a promise of it; a function that throws makes the call fail. Every call is logged in `calls`.
export async function openPage(t, { script = {}, colorScheme = 'light', ready = true } = {}) {
  pageUrlPromise ??= pageUrl();
  const dir = await mkdtemp(join(tmpdir(), 'orvane-page-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    colorScheme,
    viewport: { width: 640, height: 560 },
  });
  t.after(async () => {
    await context.close();
    await rm(dir, { recursive: true, force: true });
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const calls = [];
  await page.exposeFunction('__orvaneCall', async (message) => {
    const { method, args } = JSON.parse(message);
    calls.push({ method, args });
    const fn = script[method];
    try {
      const value = fn ? await fn(...args) : null;
      return { ok: true, value: value ?? null };
    } catch (e) {
      return { ok: false, value: String(e && e.message) };
    }
  });
  await page.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        orvane: {
          postMessage(message) {
            const { id } = JSON.parse(message);
            window.__orvaneCall(message).then((r) => window.orvaneReply(id, r.ok, r.value));
          },
        },
      },
    };
  });
  // Timers run only when a test moves the clock on, so every tick is one the test asked for.
  await page.clock.install({ time: new Date('2026-12-14T09:00:00Z') });
  await page.goto(await pageUrlPromise);
  if (ready) await signalReady(page);
  const count = (method) => calls.filter((c) => c.method === method).length;
  return { page, calls, count };
}

export async function signalReady(page) {
  await page.evaluate(() => window.dispatchEvent(new Event('orvaneready')));
}

// Polls `probe` (async) until `accept` holds for its value; fails with the last value seen.
export async function until(probe, accept, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (accept(last)) return last;
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}; last value: ${JSON.stringify(last)}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Gives the page's pending promise callbacks a chance to run, then checks nothing arrived.
export async function settle(page) {
  for (let i = 0; i < 5; i += 1) {
    await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
    await new Promise((r) => setTimeout(r, 20));
  }
}

export async function row(page, key) {
  return page.evaluate((k) => {
    const dot = document.getElementById('d-' + k);
    const looks = ['ok', 'warn', 'bad'].filter((c) => dot.classList.contains(c));
    return { look: looks[0] ?? 'plain', text: document.getElementById('t-' + k).textContent };
  }, key);
}

export async function rows(page) {
  const out = {};
  for (const key of ['gw', 'ov', 'acct', 'data']) out[key] = await row(page, key);
  return out;
}

export async function visible(page, id) {
  return page.evaluate((i) => !document.getElementById(i).hidden, id);
}
