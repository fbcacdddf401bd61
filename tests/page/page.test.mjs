// The desktop app's page in Chromium: its elements, styles, start, Connect, Disconnect, tick and
// the rules that turn a status snapshot into the four rows.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import {
  ARTIFACTS, PROD_API, STAGING_API, chromiumMissing, deferred, openPage, row, rows, settle,
  signalReady, until, visible,
} from './harness.mjs';

const skip = chromiumMissing();
const TOKEN = 'ovb_live_0123456789abcdefghij';
const REFUSAL =
  'That does not look like a Bridge token. Copy it from Brokers → Interactive Brokers in Orvane.';
const GW_DOWN =
  'Not reachable. Start IB Gateway, log in, and enable the API (Configure → Settings → API).';
const DELAYED =
  'Delayed (fine on paper; live entries need a CME real-time subscription in IBKR)';
const OK_AT = 1765702800; // a whole second, so ages below are exact where they must be
const GW_NEXT = 'Looked on port 4002, 4001, 7497 or 7496 of this computer. In the API settings ' +
  'tick “Enable ActiveX and Socket Clients” (builds before 10.41; later builds have no such ' +
  'setting), use one of these ports and keep “Allow ' +
  'connections from localhost only” on.';
// The Advanced fields Connect sends when the file set none of them.
const NO_FIELDS = { clientId: '', port: '', maxOrderQuantity: '', notifications: true };
const PASTE_NEXT =
  'Paste the new token in the field above and press Connect: that is all it takes.';

// The engine's texts for the gateway row's problems (bridge/broker/status.cpp).
const LOGIN_NEXT = 'IB Gateway or TWS is waiting at its login or two-factor screen, or a dialog ' +
  'is open: finish the login (approve the IBKR Mobile notification) and close the dialog. The ' +
  'bridge connects by itself once you are in.';
const ID_TAKEN = 'Client id 17 is already in use by another program connected to the gateway ' +
  '(error 326)';
const ID_NEXT = 'If the bridge is already running (also as a service: systemctl --user status ' +
  'orvane-bridge), stop it first; otherwise set Client id under Advanced to 18 (or another ' +
  'number no other program uses) and press Connect.';
const READ_ONLY =
  'Connected on port 4002, but orders are refused: the API is read-only (IB error 321)';
const READ_ONLY_NEXT = 'In IB Gateway: Configure > Settings > API > Settings (in TWS: File > ' +
  'Global Configuration > API > Settings) untick "Read-Only API" and press OK; the bots\' next ' +
  'orders then go through.';
const SUPPORT_NOTICE = 'Support for this version of IB Gateway ends on 2027-03-31.';
const SUPPORT_ENDS = 'Connected on port 4002 · IB will stop supporting this version';
const SUPPORT_NEXT = SUPPORT_NOTICE + ' Update IB Gateway or TWS to the current stable ' +
  'release (Help > About shows its version).';

// The clock time the page shows for an epoch second: local time, as the window's user sees it.
function clockAt(epochSec) {
  const d = new Date(epochSec * 1000);
  return [d.getHours(), d.getMinutes(), d.getSeconds()]
    .map((n) => String(n).padStart(2, '0')).join(':');
}

function snapshot(fields = {}) {
  return {
    gateway: false, port: 0, gatewayError: '', accountId: '', paper: null,
    tokenRejected: false, orvaneOkAt: 0, marketData: 'none', watching: [], openOrders: 0,
    ...fields,
  };
}

// A page API that holds a stored token (or none) and answers `status` from `state`.
function scriptedApi(state, { token = '', apiBase = PROD_API, advanced } = {}) {
  return {
    load: () => ({
      token, apiBase, version: '1.3.8', configPath: '/home/u/.config/x/bridge.json', advanced,
    }),
    connect: (t) => (t.trim().length >= 20 ? { ok: true } : { ok: false, error: REFUSAL }),
    disconnect: () => {
      state.running = false;
      return { ok: true };
    },
    status: () => ({
      running: state.running,
      snapshot: state.running ? state.snapshot : null,
      log: state.log ?? [],
      now: state.now ?? OK_AT,
      startedAt: state.running ? (state.startedAt ?? OK_AT) : null,
      ended: state.running ? (state.ended ?? false) : false,
      failure: state.failure ?? '',
      gatewayPorts: [4002, 4001, 7497, 7496],
    }),
    open_log_folder: () => ({ ok: true }),
  };
}

async function nextStep(page, key) {
  return page.evaluate((k) => {
    const line = document.getElementById('n-' + k);
    return line.hidden ? null : line.textContent;
  }, key);
}

async function tickOnce(page, count) {
  const before = count('status');
  await page.clock.runFor(2000);
  await until(async () => count('status'), (n) => n > before, 'a status call');
  await settle(page);
}

describe('page', { skip }, () => {
  test('shows the elements with their first texts before the app is ready', async (t) => {
    const { page, calls } = await openPage(t, { ready: false });
    assert.equal(await page.title(), 'Orvane Bridge');
    const facts = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const token = $('token');
      return {
        heading: document.querySelector('h1').textContent,
        sub: document.querySelector('.sub').textContent,
        label: document.querySelector('label[for="token"]').textContent,
        tokenType: token.type,
        spellcheck: token.spellcheck,
        autocomplete: token.getAttribute('autocomplete'),
        placeholder: token.placeholder,
        connect: $('connect').textContent,
        connectShown: !$('connect').hidden,
        disconnect: $('disconnect').textContent,
        disconnectShown: !$('disconnect').hidden,
        hint: document.querySelector('.hint').textContent,
        errShown: !$('err').hidden,
        sections: [...document.querySelectorAll('details')].map((d) => [
          d.querySelector('summary').textContent, d.open]),
        serverLabel: document.querySelector('label[for="api"]').textContent,
        options: [...$('api').options].map((o) => [o.textContent, o.value]),
        rowLabels: [...document.querySelectorAll('.name')].map((n) => n.textContent),
        logInActivity: $('log').closest('details').querySelector('summary').textContent,
        logTag: $('log').tagName,
        version: $('ver').textContent,
        link: document.querySelector('footer a').textContent,
      };
    });
    assert.deepEqual(facts, {
      heading: 'Orvane Bridge',
      sub: 'Connects your Interactive Brokers account to Orvane. Keep this window open while ' +
        'your bots trade.',
      label: 'Bridge token',
      tokenType: 'password',
      spellcheck: false,
      autocomplete: 'off',
      placeholder: 'Paste the token from Brokers → Interactive Brokers',
      connect: 'Connect',
      connectShown: true,
      disconnect: 'Disconnect',
      disconnectShown: false,
      hint: 'IB Gateway or TWS must be running and logged in.',
      errShown: false,
      sections: [['Advanced', false], ['Activity', false]],
      serverLabel: 'Server',
      options: [['Orvane', PROD_API], ['Orvane staging', STAGING_API]],
      rowLabels: ['IB Gateway', 'Orvane', 'Account', 'Market data'],
      logInActivity: 'Activity',
      logTag: 'PRE',
      version: '',
      link: 'Open log folder',
    });
    assert.deepEqual(await rows(page), {
      gw: { look: 'plain', text: 'Not connected' },
      ov: { look: 'plain', text: 'Waiting for a token' },
      acct: { look: 'plain', text: '—' },
      data: { look: 'plain', text: '—' },
    });
    await page.clock.runFor(6000);
    await settle(page);
    assert.deepEqual(calls, [], 'nothing is called before the ready signal');
  });

  describe('start', () => {
    test('without a stored token it loads, does not connect, and ticks every 2 s', async (t) => {
      const state = { running: false, log: ['09:00:00  hello'] };
      const { page, calls, count } = await openPage(t, { script: scriptedApi(state) });
      await until(async () => page.textContent('#ver'), (v) => v === 'Bridge 1.3.8', 'version');
      assert.equal(await page.inputValue('#token'), '');
      assert.equal(await page.inputValue('#api'), PROD_API);
      assert.deepEqual(calls, [{ method: 'load', args: [] }]);
      await tickOnce(page, count);
      await tickOnce(page, count);
      assert.equal(count('status'), 2);
      assert.equal(count('connect'), 0);
      assert.deepEqual(await row(page, 'ov'), { look: 'plain', text: 'Waiting for a token' });
      assert.equal(await page.textContent('#log'), '09:00:00  hello');
      // A second ready signal does not start a second tick or load again.
      await signalReady(page);
      await tickOnce(page, count);
      assert.equal(count('load'), 1);
      assert.equal(count('status'), 3);
    });

    test('with a stored token it connects at once and ticks right after', async (t) => {
      const state = { running: true, snapshot: snapshot() };
      const stored = `  ${TOKEN}\t `;
      const script = scriptedApi(state, { token: stored, apiBase: STAGING_API });
      const { page, calls, count } = await openPage(t, { script });
      await until(async () => count('status'), (n) => n >= 1, 'the tick after Connect');
      await settle(page);
      assert.deepEqual(calls.slice(0, 3).map((c) => c.method), ['load', 'connect', 'status']);
      // The field's text goes to the app unchanged; trimming is the app's job.
      assert.deepEqual(calls[1].args, [stored, STAGING_API, NO_FIELDS]);
      assert.equal(await page.inputValue('#token'), stored);
      assert.equal(await visible(page, 'connect'), false);
      assert.equal(await visible(page, 'disconnect'), true);
      assert.equal(await page.isDisabled('#token'), true);
      assert.deepEqual(await rows(page), {
        gw: { look: 'bad', text: GW_DOWN },
        ov: { look: 'warn', text: 'Connecting…' },
        acct: { look: 'plain', text: '—' },
        data: { look: 'plain', text: '—' },
      });
    });

    const servers = [
      { name: 'stored production', apiBase: PROD_API, shown: PROD_API, sent: PROD_API },
      { name: 'stored staging', apiBase: STAGING_API, shown: STAGING_API, sent: STAGING_API },
      { name: 'nothing stored', apiBase: '', shown: PROD_API, sent: PROD_API },
      { name: 'an unknown server', apiBase: 'https://elsewhere/v1', shown: '', sent: '' },
    ];
    for (const c of servers) {
      test(`server choice with ${c.name}`, async (t) => {
        const state = { running: true, snapshot: snapshot() };
        const script = scriptedApi(state, { token: TOKEN, apiBase: c.apiBase });
        const { page, calls } = await openPage(t, { script });
        await until(async () => calls.length, (n) => n >= 2, 'the Connect of the start');
        assert.equal(await page.inputValue('#api'), c.shown);
        assert.deepEqual(calls[1], { method: 'connect', args: [TOKEN, c.sent, NO_FIELDS] });
      });
    }

    test('a stored token that is too short shows the refusal at once', async (t) => {
      const state = { running: false };
      const script = scriptedApi(state, { token: 'short-token' });
      const { page } = await openPage(t, { script });
      await until(async () => visible(page, 'err'), (v) => v, 'the error line');
      assert.equal(await page.textContent('#err'), REFUSAL);
      assert.equal(await visible(page, 'connect'), true);
      assert.equal(await page.isDisabled('#token'), false);
    });

    test('a failed load ends the start: no tick', async (t) => {
      const script = {
        load: () => {
          throw new Error('boom');
        },
        status: () => ({ running: false, snapshot: null, log: [], now: 0 }),
      };
      const { page, count } = await openPage(t, { script });
      await until(async () => count('load'), (n) => n === 1, 'load');
      await page.clock.runFor(6000);
      await settle(page);
      assert.equal(count('status'), 0);
      assert.equal(await page.textContent('#ver'), '');
    });
  });

  describe('connect', () => {
    test('a refused Connect shows the message and changes nothing else', async (t) => {
      const state = { running: false };
      const { page, calls, count } = await openPage(t, { script: scriptedApi(state) });
      await until(async () => count('load'), (n) => n === 1, 'load');
      await page.fill('#token', '  abc  ');
      await page.click('#connect');
      await until(async () => visible(page, 'err'), (v) => v, 'the error line');
      assert.equal(await page.textContent('#err'), REFUSAL);
      assert.deepEqual(calls.at(-1), { method: 'connect', args: ['  abc  ', PROD_API, NO_FIELDS] });
      assert.equal(await visible(page, 'connect'), true);
      assert.equal(await visible(page, 'disconnect'), false);
      assert.equal(await page.isDisabled('#token'), false);
      assert.equal(count('status'), 0, 'a refused Connect runs no tick');

      // The next Connect hides the line first, then the accepted answer connects.
      await page.fill('#token', TOKEN);
      await page.click('#connect');
      await until(async () => visible(page, 'disconnect'), (v) => v, 'Disconnect');
      assert.equal(await visible(page, 'err'), false);
    });

    test('the Advanced fields show the file\'s settings and go with Connect as typed', async (t) => {
      const state = { running: true, snapshot: snapshot() };
      const PORT_RULE = "bridge.json: 'port' must be a whole number from 0 to 65535";
      const script = {
        ...scriptedApi(state, {
          token: TOKEN,
          advanced: { clientId: '18', port: '4002', maxOrderQuantity: '2', notifications: false },
        }),
        // The app judges the fields by the engine's rules; the page passes its words on.
        connect: (t, base, fields) => (fields.port === '70000'
          ? { ok: false, error: PORT_RULE } : { ok: true }),
      };
      const { page, calls, count } = await openPage(t, { script });
      await until(async () => count('connect'), (n) => n === 1, 'the stored token\'s Connect');
      const shown = await page.evaluate(() => ['client-id', 'port', 'max-qty'].map((id) => [
        document.querySelector(`label[for="${id}"]`).textContent,
        document.getElementById(id).value,
        document.getElementById(id).placeholder,
        document.getElementById(id).closest('details').querySelector('summary').textContent]));
      assert.deepEqual(shown, [
        ['Client id', '18', '17', 'Advanced'],
        ['Gateway port', '4002', '0', 'Advanced'],
        ['Largest order quantity', '2', 'no limit', 'Advanced'],
      ]);
      assert.deepEqual(calls[1].args,
        [TOKEN, PROD_API,
          { clientId: '18', port: '4002', maxOrderQuantity: '2', notifications: false }]);

      // Disconnect, change the fields, Connect: what was typed goes, the refusal shows.
      await page.click('#disconnect');
      await until(async () => visible(page, 'connect'), (v) => v, 'Connect');
      await page.click('summary:has-text("Advanced")');
      await page.fill('#port', '70000');
      await page.fill('#max-qty', '');
      assert.equal(await page.isChecked('#notify'), false, 'the file turned notifications off');
      await page.check('#notify');
      await page.click('#connect');
      await until(async () => visible(page, 'err'), (v) => v, 'the error line');
      assert.equal(await page.textContent('#err'), PORT_RULE);
      assert.deepEqual(calls.filter((c) => c.method === 'connect').at(-1).args,
        [TOKEN, PROD_API,
          { clientId: '18', port: '70000', maxOrderQuantity: '', notifications: true }]);
      assert.equal(await visible(page, 'disconnect'), false);
    });

    test('start at login follows the app\'s answer, and the log folder is named when nothing opens it',
      async (t) => {
        const state = { running: false };
        let entry = false;
        let opens = false;
        const script = {
          ...scriptedApi(state),
          load: () => ({ token: '', apiBase: PROD_API, version: '1.3.8', autostart: true }),
          set_start_at_login: (on) => {
            // The app may fail to write the entry: the box then shows what is so.
            if (on && !entry) return { ok: false, error: 'cannot make /x/autostart', autostart: false };
            entry = on;
            return { ok: true, autostart: entry };
          },
          open_log_folder: () => (opens ? { ok: true }
            : { ok: false, path: '/home/u/.config/Orvane Bridge' }),
        };
        const { page, calls, count } = await openPage(t, { script });
        await until(async () => count('load'), (n) => n === 1, 'load');
        await settle(page);
        assert.equal(await page.isChecked('#autostart'), true, 'as the app found it');
        await page.click('summary:has-text("Advanced")');
        await page.uncheck('#autostart');
        await until(async () => count('set_start_at_login'), (n) => n === 1, 'the first call');
        await settle(page);
        assert.deepEqual(calls.at(-1), { method: 'set_start_at_login', args: [false] });
        assert.equal(await page.isChecked('#autostart'), false);
        await page.click('#autostart');
        await until(async () => visible(page, 'err'), (v) => v, 'the error line');
        assert.equal(await page.textContent('#err'), 'cannot make /x/autostart');
        assert.equal(await page.isChecked('#autostart'), false, 'the entry was not written');

        assert.equal(await visible(page, 'log-path'), false);
        await page.click('#open-log');
        await until(async () => visible(page, 'log-path'), (v) => v, 'the folder\'s path');
        assert.equal(await page.textContent('#log-path'),
          'The log is in /home/u/.config/Orvane Bridge');
        opens = true;
        await page.click('#open-log');
        await until(async () => visible(page, 'log-path'), (v) => !v, 'the path hidden again');
      });

    test('a Connect that fails instead of answering leaves the page as it was', async (t) => {
      const state = { running: false };
      const script = {
        ...scriptedApi(state),
        connect: () => {
          throw new Error('settings file not writable');
        },
      };
      const { page, count } = await openPage(t, { script });
      await until(async () => count('load'), (n) => n === 1, 'load');
      await page.fill('#token', TOKEN);
      await page.click('#connect');
      await until(async () => count('connect'), (n) => n === 1, 'connect');
      await settle(page);
      assert.equal(await visible(page, 'err'), false);
      assert.equal(await visible(page, 'connect'), true);
      assert.equal(await page.isDisabled('#token'), false);
    });

    // However the call ends, the button is busy while it runs and usable again after it.
    const busyCases = [
      { name: 'accepted', settle: (h) => h.resolve({ ok: true }), connectShown: false },
      { name: 'refused', settle: (h) => h.resolve({ ok: false, error: REFUSAL }),
        connectShown: true },
      { name: 'failed', settle: (h) => h.reject(new Error('settings not writable')),
        connectShown: true },
    ];
    for (const c of busyCases) {
      test(`Connect shows it is busy and cannot be pressed twice (${c.name})`, async (t) => {
        const state = { running: false };
        const held = deferred();
        const script = { ...scriptedApi(state), connect: () => held.promise };
        const { page, count } = await openPage(t, { script });
        await until(async () => count('load'), (n) => n === 1, 'load');
        await page.fill('#token', TOKEN);
        await page.click('#connect');
        await until(async () => count('connect'), (n) => n === 1, 'connect');
        const busy = () => page.evaluate(() => {
          const b = document.getElementById('connect');
          return { disabled: b.disabled, text: b.textContent, aria: b.getAttribute('aria-busy') };
        });
        assert.deepEqual(await busy(), { disabled: true, text: 'Connecting…', aria: 'true' });
        // A second press, by mouse or by script, starts no second call.
        await page.click('#connect', { force: true });
        await page.evaluate(() => document.getElementById('connect').click());
        await settle(page);
        assert.equal(count('connect'), 1);
        c.settle(held);
        await until(busy, (b) => !b.disabled, 'the button usable again');
        assert.deepEqual(await busy(), { disabled: false, text: 'Connect', aria: null });
        assert.equal(await visible(page, 'connect'), c.connectShown);
      });
    }
  });

  describe('tick', () => {
    const ov = (age, fields = {}) => snapshot({ orvaneOkAt: OK_AT, ...fields });
    // Each case: the snapshot, the `now` of the answer and the rows it must give.
    const cases = [
      { name: 'gateway connected', snap: snapshot({ gateway: true, port: 4002 }),
        expect: { gw: ['ok', 'Connected on port 4002'] } },
      { name: 'gateway away, no error', snap: snapshot({ port: 4002, gatewayError: '' }),
        expect: { gw: ['bad', GW_DOWN] }, next: { gw: GW_NEXT } },
      { name: 'gateway away with its error',
        snap: snapshot({ gatewayError: '[Errno 111] Connection refused' }),
        expect: { gw: ['bad', `${GW_DOWN} [Errno 111] Connection refused`] },
        next: { gw: GW_NEXT } },
      { name: 'gateway error with markup characters is text',
        snap: snapshot({ gatewayError: '<b id="x">bold</b> & <img src=x onerror="window.__hit=1">' }),
        expect: { gw: ['bad', `${GW_DOWN} <b id="x">bold</b> & <img src=x onerror="window.__hit=1">`] } },
      { name: 'check-in 59.6 s ago', snap: ov(), now: OK_AT + 59.6,
        expect: { ov: ['ok', 'Connected · last check-in 60 s ago'] } },
      { name: 'check-in 60.0 s ago', snap: ov(), now: OK_AT + 60,
        expect: { ov: ['warn', 'No answer from Orvane for 60 s'] },
        next: { ov: `Last answer at ${clockAt(OK_AT)}. Check this computer's internet ` +
          'connection; the bridge keeps trying by itself.' } },
      { name: 'check-in 2.5 s ago rounds up', snap: ov(), now: OK_AT + 2.5,
        expect: { ov: ['ok', 'Connected · last check-in 3 s ago'] }, next: { ov: null } },
      { name: 'check-in 2.4 s ago rounds down', snap: ov(), now: OK_AT + 2.4,
        expect: { ov: ['ok', 'Connected · last check-in 2 s ago'] } },
      { name: 'check-in 90.5 s ago', snap: ov(), now: OK_AT + 90.5,
        expect: { ov: ['warn', 'No answer from Orvane for 91 s'] } },
      { name: 'token rejected over a fresh check-in', snap: ov(0, { tokenRejected: true }),
        now: OK_AT + 1,
        expect: { ov: ['bad',
          'Token rejected. Copy it again from Orvane (Brokers → Interactive Brokers).'] },
        next: { ov: PASTE_NEXT } },
      { name: 'no check-in yet', snap: snapshot({ orvaneOkAt: 0 }), now: OK_AT,
        expect: { ov: ['warn', 'Connecting…'] }, next: { ov: null } },
      { name: 'no check-in 59.6 s after Connect', snap: snapshot({ orvaneOkAt: 0 }),
        startedAt: OK_AT, now: OK_AT + 59.6, expect: { ov: ['warn', 'Connecting…'] },
        next: { ov: null } },
      { name: 'no check-in 60 s after Connect', snap: snapshot({ orvaneOkAt: 0 }),
        startedAt: OK_AT, now: OK_AT + 60,
        expect: { ov: ['warn', 'No answer from Orvane since Connect 60 s ago'] },
        next: { ov: `No answer yet since ${clockAt(OK_AT)}. Check this computer's internet ` +
          'connection; the bridge keeps trying by itself.' } },
      { name: 'no check-in for ten minutes', snap: snapshot({ orvaneOkAt: 0 }),
        startedAt: OK_AT, now: OK_AT + 600.4,
        expect: { ov: ['warn', 'No answer from Orvane since Connect 600 s ago'] } },
      // The engine names the problem and its fix; the row shows them over its own texts.
      { name: 'gateway at its login screen',
        snap: snapshot({ gatewayAwaitingLogin: true, gatewayError: 'timed out',
          gatewayProblem: { look: 'warn', text: 'Waiting at its login or two-factor screen',
            next: LOGIN_NEXT } }),
        expect: { gw: ['warn', 'Waiting at its login or two-factor screen'] },
        next: { gw: LOGIN_NEXT } },
      { name: 'client id taken is not "not reachable"',
        snap: snapshot({ gatewayError: 'client id 17 is in use by another program (IB error 326)',
          gatewayProblem: { look: 'bad', text: ID_TAKEN, next: ID_NEXT } }),
        expect: { gw: ['bad', ID_TAKEN] }, next: { gw: ID_NEXT } },
      { name: 'orders refused by a read-only API',
        snap: snapshot({ gateway: true, port: 4002,
          orderRefusal: { orderId: 7, code: 321, text: 'read-only' },
          gatewayProblem: { look: 'bad', text: READ_ONLY, next: READ_ONLY_NEXT } }),
        expect: { gw: ['bad', READ_ONLY] }, next: { gw: READ_ONLY_NEXT } },
      { name: 'support of the gateway build ends',
        snap: snapshot({ gateway: true, port: 4002, gatewaySupportNotice: SUPPORT_NOTICE,
          gatewayProblem: { look: 'warn', text: SUPPORT_ENDS, next: SUPPORT_NEXT } }),
        expect: { gw: ['warn', SUPPORT_ENDS] }, next: { gw: SUPPORT_NEXT } },
      { name: 'problem gone: plainly connected again',
        snap: snapshot({ gateway: true, port: 4002, gatewayProblem: null }),
        expect: { gw: ['ok', 'Connected on port 4002'] }, next: { gw: null } },
      // The service's reason is known from its first failed call: no minute of "Connecting…".
      { name: 'service not reachable, said at once',
        snap: snapshot({ orvaneOkAt: 0, orvaneError: "Couldn't connect to server" }),
        startedAt: OK_AT, now: OK_AT + 1,
        expect: { ov: ['bad', "Orvane not reachable: Couldn't connect to server"] },
        next: { ov: "Check this computer's internet connection and any firewall that may " +
          'block the bridge; it keeps trying by itself.' } },
      { name: 'service refusing, said at once',
        snap: snapshot({ orvaneOkAt: 0, orvaneError: 'HTTP 503' }),
        startedAt: OK_AT, now: OK_AT + 1,
        expect: { ov: ['bad', "Orvane refuses the bridge's calls (HTTP 503)"] },
        next: { ov: "The service has trouble, or the server under Advanced is not Orvane's; " +
          'the bridge keeps trying by itself.' } },
      { name: 'a recent check-in outweighs one failed call',
        snap: ov(0, { orvaneError: 'HTTP 502' }), now: OK_AT + 5,
        expect: { ov: ['ok', 'Connected · last check-in 5 s ago'] }, next: { ov: null } },
      { name: 'silent for a minute with the reason',
        snap: ov(0, { orvaneError: 'Timeout was reached' }), now: OK_AT + 61,
        expect: { ov: ['warn', 'No answer from Orvane for 61 s'] },
        next: { ov: `Last answer at ${clockAt(OK_AT)}. Latest: Timeout was reached. Check ` +
          "this computer's internet connection; the bridge keeps trying by itself." } },
      { name: 'paper account', snap: snapshot({ accountId: 'DU1234567', paper: true }),
        expect: { acct: ['ok', 'DU1234567 · paper'] } },
      { name: 'live account', snap: snapshot({ accountId: 'U1234567', paper: false }),
        expect: { acct: ['ok', 'U1234567 · live'] } },
      { name: 'no account', snap: snapshot({ accountId: '', paper: null }),
        expect: { acct: ['plain', '—'] } },
      { name: 'real-time data', snap: snapshot({ gateway: true, marketData: 'realtime' }),
        expect: { data: ['ok', 'Real-time'] }, next: { gw: null } },
      { name: 'delayed data', snap: snapshot({ gateway: true, marketData: 'delayed' }),
        expect: { data: ['warn', DELAYED] } },
      { name: 'no market data', snap: snapshot({ gateway: true, marketData: 'none' }),
        expect: { data: ['plain', '—'] } },
    ];

    // One page for the whole table: each case is one more tick with a new answer, and starts
    // from a row look that differs from the one expected, so a row left alone shows up.
    test('row rules', async (t) => {
      const state = { running: true, snapshot: snapshot() };
      const script = scriptedApi(state, { token: TOKEN });
      const { page, count } = await openPage(t, { script });
      await until(async () => count('status'), (n) => n >= 1, 'the first tick');
      for (const c of cases) {
        await t.test(c.name, async () => {
          state.snapshot = c.snap;
          state.now = c.now ?? OK_AT;
          state.startedAt = c.startedAt ?? OK_AT;
          await tickOnce(page, count);
          for (const [key, [look, text]] of Object.entries(c.expect)) {
            assert.deepEqual(await row(page, key), { look, text }, `row ${key}`);
          }
          // The next-step line under the row: its text, or null when it is hidden.
          for (const [key, text] of Object.entries(c.next ?? {})) {
            assert.equal(await nextStep(page, key), text, `next step under ${key}`);
          }
          assert.equal(await page.evaluate(() => window.__hit), undefined, 'no markup ran');
        });
      }
    });

    test('fills the log box on every tick, and keeps the rows while not running',
      async (t) => {
        const state = {
          running: true,
          snapshot: snapshot({ gateway: true, port: 7497, accountId: 'DU1', paper: true }),
          log: ['09:00:00  one', '09:00:01  two'],
        };
        const { page, count } = await openPage(t, { script: scriptedApi(state, { token: TOKEN }) });
        await until(async () => page.textContent('#log'), (v) => v !== '', 'log lines');
        assert.equal(await page.textContent('#log'), '09:00:00  one\n09:00:01  two');
        const shown = await rows(page);
        assert.equal(shown.gw.text, 'Connected on port 7497');

        state.running = false;
        state.log = ['09:00:02  three'];
        await tickOnce(page, count);
        assert.equal(await page.textContent('#log'), '09:00:02  three');
        assert.deepEqual(await rows(page), shown);

        state.log = [];
        await tickOnce(page, count);
        assert.equal(await page.textContent('#log'), '');
      });

    test('a running answer without a snapshot keeps the rows', async (t) => {
      const state = { running: true, snapshot: snapshot({ gateway: true, port: 4001 }) };
      const script = scriptedApi(state, { token: TOKEN });
      script.status = () => ({ running: true, snapshot: state.snapshot, log: [], now: OK_AT });
      const { page, count } = await openPage(t, { script });
      await until(async () => row(page, 'gw'), (r) => r.look === 'ok', 'the gateway row');
      state.snapshot = null;
      await tickOnce(page, count);
      assert.deepEqual(await row(page, 'gw'), { look: 'ok', text: 'Connected on port 4001' });
    });

    test('a failed tick keeps what the page shows and the next one comes 2 s later',
      async (t) => {
        const state = { running: true, snapshot: snapshot({ gateway: true, port: 4002 }),
          log: ['09:00:00  before'] };
        let fail = false;
        const base = scriptedApi(state, { token: TOKEN });
        const script = {
          ...base,
          status: () => {
            if (fail) throw new Error('no answer');
            return base.status();
          },
        };
        const { page, count } = await openPage(t, { script });
        await until(async () => page.textContent('#log'), (v) => v !== '', 'log lines');
        fail = true;
        await tickOnce(page, count);
        assert.equal(await page.textContent('#log'), '09:00:00  before');
        assert.deepEqual(await row(page, 'gw'), { look: 'ok', text: 'Connected on port 4002' });
        fail = false;
        state.snapshot = snapshot({ gateway: false });
        await tickOnce(page, count);
        assert.equal((await row(page, 'gw')).look, 'bad');
      });
  });

  describe('disconnect', () => {
    test('waits for the app, then shows Connect and resets the rows', async (t) => {
      const state = {
        running: true,
        snapshot: snapshot({ gateway: true, port: 4002, accountId: 'DU1', paper: true,
          orvaneOkAt: OK_AT, marketData: 'delayed' }),
        now: OK_AT + 3,
        log: ['09:00:00  a'],
      };
      const held = deferred();
      const base = scriptedApi(state, { token: TOKEN });
      const script = {
        ...base,
        disconnect: async () => {
          await held.promise;
          return base.disconnect();
        },
      };
      const { page, count } = await openPage(t, { script });
      await until(async () => row(page, 'data'), (r) => r.look === 'warn', 'the rows drawn');

      await page.click('#disconnect');
      await until(async () => count('disconnect'), (n) => n === 1, 'disconnect');
      await settle(page);
      // Still connected while the app stops the bridge.
      assert.equal(await visible(page, 'disconnect'), true);
      assert.equal((await row(page, 'gw')).look, 'ok');

      held.resolve();
      await until(async () => visible(page, 'connect'), (v) => v, 'Connect shown');
      assert.equal(await visible(page, 'disconnect'), false);
      assert.equal(await page.isDisabled('#token'), false);
      assert.deepEqual(await rows(page), {
        gw: { look: 'plain', text: 'Not connected' },
        ov: { look: 'plain', text: 'Stopped' },
        acct: { look: 'plain', text: '—' },
        data: { look: 'plain', text: '—' },
      });

      // The log goes on changing while the rows stay reset.
      state.log = ['09:00:00  a', '09:00:02  Bridge stopped'];
      await tickOnce(page, count);
      assert.equal(await page.textContent('#log'), '09:00:00  a\n09:00:02  Bridge stopped');
      assert.equal((await row(page, 'ov')).text, 'Stopped');
    });

    test('a failed Disconnect leaves the page connected', async (t) => {
      const state = { running: true, snapshot: snapshot({ gateway: true, port: 4002 }) };
      const script = {
        ...scriptedApi(state, { token: TOKEN }),
        disconnect: () => {
          throw new Error('gone');
        },
      };
      const { page, count } = await openPage(t, { script });
      await until(async () => visible(page, 'disconnect'), (v) => v, 'connected');
      await page.click('#disconnect');
      await until(async () => count('disconnect'), (n) => n === 1, 'disconnect');
      await settle(page);
      assert.equal(await visible(page, 'disconnect'), true);
      assert.equal(await page.isDisabled('#token'), true);
      assert.deepEqual(await row(page, 'gw'), { look: 'ok', text: 'Connected on port 4002' });
    });
  });

  describe('states that ask the trader to act', () => {
    // A page connected with TOKEN whose bridge then reports `fields` of its run.
    async function connectedPage(t, state) {
      const script = scriptedApi(state, { token: TOKEN });
      const opened = await openPage(t, { script });
      await until(async () => visible(opened.page, 'disconnect'), (v) => v, 'connected');
      await tickOnce(opened.page, opened.count);
      return opened;
    }

    const controls = (page) => page.evaluate(() => ({
      connect: !document.getElementById('connect').hidden,
      disconnect: !document.getElementById('disconnect').hidden,
      tokenEnabled: !document.getElementById('token').disabled,
    }));

    // Each case: what the bridge reports, and what the page must then offer. Pasting a new
    // token and pressing Connect must be all it takes: no Disconnect first.
    const cases = [
      { name: 'token rejected',
        state: { snapshot: snapshot({ tokenRejected: true, orvaneOkAt: OK_AT }) },
        err: null },
      { name: 'bridge stopped after a failure',
        state: { ended: true, failure: 'state file <unreadable> & stale',
          snapshot: snapshot({ accountId: 'DU1234567', paper: true, orvaneOkAt: OK_AT }) },
        err: 'The bridge stopped after an error: state file <unreadable> & stale. ' +
          'Press Connect to start it again.' },
    ];
    for (const c of cases) {
      test(`${c.name}: a new token and Connect are all it takes`, async (t) => {
        const state = { running: true, ...c.state };
        const { page, calls, count } = await connectedPage(t, state);
        assert.deepEqual(await controls(page),
          { connect: true, disconnect: true, tokenEnabled: true });
        assert.equal(await visible(page, 'err') ? await page.textContent('#err') : null, c.err);

        const fresh = 'ovb_live_ZYXWVUTSRQPONMLKJIHG';
        await page.fill('#token', fresh);
        await page.click('#connect');
        await until(async () => count('connect'), (n) => n === 2, 'the second connect');
        assert.deepEqual(calls.filter((x) => x.method === 'connect').at(-1).args,
          [fresh, PROD_API, NO_FIELDS]);
        assert.equal(count('disconnect'), 0, 'no Disconnect needed');

        // The new bridge runs well: the page is plainly connected again.
        Object.assign(state, { ended: false, failure: '',
          snapshot: snapshot({ gateway: true, port: 4002, orvaneOkAt: OK_AT }) });
        await tickOnce(page, count);
        assert.deepEqual(await controls(page),
          { connect: false, disconnect: true, tokenEnabled: false });
        assert.equal(await visible(page, 'err'), false);
        assert.equal(await nextStep(page, 'ov'), null);
      });
    }

    test('a refused Connect is not cleared by the next tick', async (t) => {
      const state = { running: true, snapshot: snapshot({ tokenRejected: true }) };
      const { page, count } = await connectedPage(t, state);
      await page.fill('#token', 'short');
      await page.click('#connect');
      await until(async () => visible(page, 'err'), (v) => v, 'the refusal');
      await tickOnce(page, count);
      assert.equal(await page.textContent('#err'), REFUSAL);
    });

    test('log lines with markup characters show as text', async (t) => {
      const lines = [
        '09:00:01  order rejected: <b>price</b> & "size" <script>window.__hit=1</script>',
        '09:00:02  <img src=x onerror="window.__hit=2">',
      ];
      const { page } = await connectedPage(t, { running: true, snapshot: snapshot(),
        log: lines });
      assert.equal(await page.textContent('#log'), lines.join('\n'));
      assert.equal(await page.evaluate(() => document.querySelectorAll('#log *').length), 0);
      assert.equal(await page.evaluate(() => window.__hit), undefined);
    });

    test('a forged line break or a direction override shows escaped, on its own line',
      async (t) => {
        const lines = [
          '09:00:01  command c1\n2027-01-04 12:00:00 [info] FLATTEN_ALL done refused',
          '09:00:02  order rejected: \u202e05.0096\u2066 \r\t\u0007\u200f ok \u00e9',
          '09:00:03  escaped by the app: a\\nb \\u202e',
        ];
        const { page } = await connectedPage(t, { running: true, snapshot: snapshot(),
          log: lines });
        assert.equal(await page.textContent('#log'),
          '09:00:01  command c1\\n2027-01-04 12:00:00 [info] FLATTEN_ALL done refused\n' +
          '09:00:02  order rejected: \\u202e05.0096\\u2066 \\r\\t\\u0007\\u200f ok \u00e9\n' +
          '09:00:03  escaped by the app: a\\nb \\u202e');
      });

    test('a live account is marked apart from paper, and the title says live', async (t) => {
      const state = { running: true,
        snapshot: snapshot({ accountId: 'DU1234567', paper: true }) };
      const { page, count } = await connectedPage(t, state);
      const mark = () => page.evaluate(() => {
        const text = document.getElementById('t-acct');
        return {
          title: document.title,
          text: text.textContent,
          badge: getComputedStyle(text, '::after').content,
          dot: getComputedStyle(document.getElementById('d-acct')).backgroundColor,
        };
      });
      const paper = await mark();
      assert.deepEqual({ ...paper, dot: undefined },
        { title: 'Orvane Bridge', text: 'DU1234567 · paper', badge: 'none', dot: undefined });

      state.snapshot = snapshot({ accountId: 'U7654321', paper: false });
      await tickOnce(page, count);
      const live = await mark();
      assert.equal(live.title, 'Orvane Bridge · LIVE account');
      assert.equal(live.text, 'U7654321 · live');
      assert.equal(live.badge, '"Real money"');
      assert.notEqual(live.dot, paper.dot, 'the live dot is not the paper green');

      // Back to no account (the gateway went away), and Disconnect: no live mark is left over.
      state.snapshot = snapshot({ accountId: '' });
      await tickOnce(page, count);
      assert.equal((await mark()).title, 'Orvane Bridge');
      state.snapshot = snapshot({ accountId: 'U7654321', paper: false });
      await tickOnce(page, count);
      await page.click('#disconnect');
      await until(async () => visible(page, 'connect'), (v) => v, 'disconnected');
      assert.deepEqual({ ...(await mark()), dot: undefined },
        { title: 'Orvane Bridge', text: '—', badge: 'none', dot: undefined });
    });
  });

  test('the footer link asks the app to open the log folder', async (t) => {
    const { page, count } = await openPage(t, { script: scriptedApi({ running: false }) });
    await until(async () => count('load'), (n) => n === 1, 'load');
    const before = page.url();
    await page.click('#open-log');
    await until(async () => count('open_log_folder'), (n) => n === 1, 'open_log_folder');
    assert.equal(page.url(), before, 'the link does not navigate');
  });
});

// ---- Looks: colours, fonts and sizes in both colour schemes, and a screenshot of each ----

const PALETTES = {
  light: { bg: '#faf9f5', card: '#fff', ink: '#1a1511', body: '#4b433c', mute: '#857a70',
    line: '#e7e1d8', ok: '#00897b', warn: '#9a6700', bad: '#b3401b', accent: '#e8762c' },
  dark: { bg: '#0b0a09', card: '#14120f', ink: '#f2f2f2', body: '#c8c1b9', mute: '#8d8377',
    line: '#2e2a26', ok: '#1aa899', warn: '#e0a33a', bad: '#e0794f', accent: '#e8762c' },
};

function rgb(hex) {
  let h = hex.slice(1);
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  const n = parseInt(h, 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
}

// [selector, CSS property, expected value: a palette role, or the computed text itself]
function styleTable(p) {
  return [
    ['body', 'background-color', rgb(p.bg)],
    ['body', 'color', rgb(p.body)],
    ['body', 'font-size', '13.5px'],
    ['body', 'line-height', '20.25px'],
    ['body', 'padding', '22px 24px 18px'],
    ['body', 'row-gap', '14px'],
    ['body', 'user-select', 'none'],
    ['h1', 'color', rgb(p.ink)],
    ['h1', 'font-size', '17px'],
    ['h1', 'letter-spacing', '-0.17px'],
    ['.sub', 'font-size', '12px'],
    ['.sub', 'margin-top', '2px'],
    ['.sub', 'color', rgb(p.mute)],
    ['.card', 'background-color', rgb(p.card)],
    ['.card', 'border', `1px solid ${rgb(p.line)}`],
    ['.card', 'border-radius', '12px'],
    ['.card', 'padding', '14px 16px'],
    ['label[for="token"]', 'color', rgb(p.ink)],
    ['label[for="token"]', 'font-size', '11.5px'],
    ['label[for="token"]', 'font-weight', '700'],
    ['label[for="token"]', 'margin-bottom', '6px'],
    ['#token', 'background-color', rgb(p.bg)],
    ['#token', 'color', rgb(p.ink)],
    ['#token', 'font-size', '13px'],
    ['#token', 'padding', '9px 10px'],
    ['#token', 'border', `1px solid ${rgb(p.line)}`],
    ['#token', 'border-radius', '8px'],
    ['#token', 'user-select', 'text'],
    ['#connect', 'background-color', rgb(p.accent)],
    ['#connect', 'border-color', rgb(p.accent)],
    ['#connect', 'color', 'rgb(255, 255, 255)'],
    ['#connect', 'font-weight', '700'],
    ['#connect', 'padding', '9px 14px'],
    ['#connect', 'border-radius', '8px'],
    ['#disconnect', 'background-color', rgb(p.card)],
    ['#disconnect', 'border', `1px solid ${rgb(p.line)}`],
    ['#disconnect', 'color', rgb(p.ink)],
    ['.hint', 'font-size', '12px'],
    ['.hint', 'color', rgb(p.mute)],
    ['#err', 'font-size', '12.5px'],
    ['#err', 'margin-top', '8px'],
    ['#err', 'color', rgb(p.bad)],
    ['details.advanced', 'margin-top', '10px'],
    ['details.advanced', 'font-size', '12px'],
    ['details.advanced', 'color', rgb(p.mute)],
    ['details.advanced summary', 'cursor', 'pointer'],
    ['#api', 'background-color', rgb(p.bg)],
    ['.grid', 'grid-template-columns', /^12px 130px \d+(\.\d+)?px$/],
    ['.grid', 'row-gap', '8px'],
    ['.grid', 'column-gap', '10px'],
    ['.grid', 'font-size', '13px'],
    ['.name', 'font-weight', '600'],
    ['.name', 'color', rgb(p.ink)],
    ['#d-gw', 'width', '9px'],
    ['#d-gw', 'height', '9px'],
    ['#d-gw', 'border-radius', '50%'],
    ['#probe-dot', 'background-color', rgb(p.mute)],
    ['#d-ov', 'background-color', rgb(p.ok)],
    ['#d-acct', 'background-color', rgb(p.ok)],
    ['#d-data', 'background-color', rgb(p.warn)],
    ['#d-gw', 'background-color', rgb(p.bad)],
    ['details.activity', 'margin-top', '12px'],
    ['details.activity', 'font-size', '12px'],
    ['#log', 'font-size', '11px'],
    ['#log', 'max-height', '150px'],
    ['#log', 'border', `1px solid ${rgb(p.line)}`],
    ['#log', 'border-radius', '8px'],
    ['#log', 'padding', '8px'],
    ['#log', 'margin-top', '8px'],
    ['#log', 'white-space', 'pre-wrap'],
    ['#log', 'overflow-y', 'auto'],
    ['#log', 'background-color', rgb(p.bg)],
    ['#log', 'color', rgb(p.body)],
    ['#log', 'user-select', 'text'],
    ['footer', 'font-size', '11.5px'],
    ['footer', 'color', rgb(p.mute)],
    ['footer', 'justify-content', 'space-between'],
    ['footer a', 'color', rgb(p.mute)],
    ['footer a', 'text-decoration-line', 'underline'],
  ];
}

async function computed(page, selector, property) {
  return page.evaluate(([s, prop]) => {
    const el = document.querySelector(s);
    if (!el) return `missing ${s}`;
    const style = getComputedStyle(el);
    if (prop === 'padding' || prop === 'border') {
      // Shorthands come back empty in some engines; build them from their parts.
      const sides = ['top', 'right', 'bottom', 'left'];
      if (prop === 'padding') {
        const v = sides.map((x) => style.getPropertyValue(`padding-${x}`));
        if (v[1] === v[3] && v[0] === v[2] && v[0] === v[1]) return v[0];
        if (v[1] === v[3] && v[0] === v[2]) return `${v[0]} ${v[1]}`;
        if (v[1] === v[3]) return `${v[0]} ${v[1]} ${v[2]}`;
        return v.join(' ');
      }
      const parts = sides.map((x) => ['width', 'style', 'color']
        .map((k) => style.getPropertyValue(`border-${x}-${k}`)).join(' '));
      return parts.every((x) => x === parts[0]) ? parts[0] : parts.join(' / ');
    }
    return style.getPropertyValue(prop);
  }, [selector, property]);
}

async function drawnPage(t, colorScheme, fields = {}) {
  const log = Array.from({ length: 12 }, (_, i) =>
    `09:0${Math.floor(i / 6)}:${String((i % 6) * 10).padStart(2, '0')}  ` +
    (i === 0 ? 'Orvane Bridge 1.3.8 starting; API https://api.orvane.test/v1'
      : i === 1 ? 'Connected to IB Gateway 127.0.0.1:4002 account DU1234567 (paper)'
        : `heartbeat sent (${i})`));
  const state = {
    running: true,
    snapshot: snapshot({ gateway: false, port: 4002,
      gatewayError: 'Connection refused', accountId: 'DU1234567', paper: true,
      orvaneOkAt: OK_AT, marketData: 'delayed', ...fields }),
    now: OK_AT + 4,
    log,
  };
  const { page } = await openPage(t, { colorScheme,
    script: scriptedApi(state, { token: TOKEN }) });
  await until(async () => row(page, 'acct'), (r) => r.look === 'ok', 'the rows drawn');
  return page;
}

for (const scheme of ['light', 'dark']) {
  describe(`looks in the ${scheme} scheme`, { skip }, () => {
    test('colours, fonts and sizes', async (t) => {
      const page = await drawnPage(t, scheme);
      // The error line and Disconnect are shown so their styles apply.
      await page.evaluate(() => {
        document.getElementById('err').hidden = false;
        document.getElementById('err').textContent = 'x';
        const dot = document.createElement('div');
        dot.className = 'dot';
        dot.id = 'probe-dot';
        document.querySelector('.grid').append(dot);
      });
      const fonts = await page.evaluate(() => ({
        token: getComputedStyle(document.getElementById('token')).fontFamily,
        log: getComputedStyle(document.getElementById('log')).fontFamily,
        body: getComputedStyle(document.body).fontFamily,
      }));
      assert.match(fonts.token, /monospace$/);
      assert.match(fonts.log, /monospace$/);
      assert.match(fonts.body, /^system-ui/);
      for (const [selector, property, expected] of styleTable(PALETTES[scheme])) {
        const value = await computed(page, selector, property);
        if (expected instanceof RegExp) assert.match(value, expected, `${selector} ${property}`);
        else assert.equal(value, expected, `${selector} ${property}`);
      }
      // The token field's width is the card's inner width.
      const widths = await page.evaluate(() => {
        const card = document.getElementById('token').closest('.card');
        const inner = card.clientWidth - 32;
        return [document.getElementById('token').offsetWidth, inner];
      });
      assert.equal(widths[0], widths[1]);
      // Focus: a 2 px accent outline 1 px outside the field, its border hidden.
      await page.evaluate(() => { document.getElementById('token').disabled = false; });
      await page.focus('#token');
      const focus = await page.evaluate(() => {
        const s = getComputedStyle(document.getElementById('token'));
        return [s.outlineWidth, s.outlineStyle, s.outlineColor, s.outlineOffset,
          s.borderTopColor];
      });
      assert.deepEqual(focus, ['2px', 'solid', rgb(PALETTES[scheme].accent), '1px',
        'rgba(0, 0, 0, 0)']);
    });

    test('screenshot', async (t) => {
      const page = await drawnPage(t, scheme);
      await page.evaluate(() => {
        for (const d of document.querySelectorAll('details')) d.open = true;
      });
      await mkdir(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `page-${scheme}.png`);
      const png = await page.screenshot({ path: file, fullPage: true });
      assert.ok(png.length > 10000, `screenshot written to ${file}`);
    });

    // Paper and live side by side: the live one must read as real money at a glance.
    test('live account mark and screenshot', async (t) => {
      const live = { live: '#6a3fc9', dark: '#a88bf0' }[scheme === 'light' ? 'live' : 'dark'];
      const page = await drawnPage(t, scheme, { gateway: true, port: 4001, gatewayError: '',
        accountId: 'U7654321', paper: false, marketData: 'realtime' });
      const look = await page.evaluate(() => {
        const text = document.getElementById('t-acct');
        const badge = getComputedStyle(text, '::after');
        return {
          dot: getComputedStyle(document.getElementById('d-acct')).backgroundColor,
          badgeFill: badge.backgroundColor,
          badgeInk: badge.color,
          badgeText: badge.content,
        };
      });
      assert.deepEqual(look, { dot: rgb(live), badgeFill: rgb(live),
        badgeInk: 'rgb(255, 255, 255)', badgeText: '"Real money"' });
      assert.notEqual(rgb(live), rgb(PALETTES[scheme].ok));
      await mkdir(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `page-live-${scheme}.png`);
      const png = await page.screenshot({ path: file, fullPage: true });
      assert.ok(png.length > 10000, `screenshot written to ${file}`);
    });
  });
}
