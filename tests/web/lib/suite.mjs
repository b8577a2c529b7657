// The page-script suite, written once and run in each engine: the start
// page's probe (shell.js) and the page initialisation script
// (initialization.js), loaded from loopback servers — the build's asset
// server for the local pages, a stand-in for the service.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, test as nodeTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { STEP_TIMEOUT_MS, TEST_TIMEOUT_MS, WAIT_TIMEOUT_MS, within } from "./deadline.mjs";
import { PAGE_CLOCK, RELEASE_ORIGIN, SCREENSHOTS, startAssetServer, startupScript } from "./env.mjs";
import { startStandin } from "./standin.mjs";

const CONNECTING = "Открываем Kelvor…";
const OFFLINE = "Нет подключения к интернету";
const BANNER_TEXT =
  "Нет подключения к интернету. Ответы, не отправленные на сервер, могут не сохраниться — восстановите соединение.";
const BANNER = "body > div[role=status]";

// Each test has its own bound: a hung one fails alone and the rest still run.
const test = (name, fn) => nodeTest(name, { timeout: TEST_TIMEOUT_MS }, fn);

// Polls probe until it gives a truthy value. The bound holds even while a
// check is still running (an evaluation the engine never answers).
async function waitFor(what, probe, timeout = WAIT_TIMEOUT_MS) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    const left = end - Date.now();
    if (left <= 0) assert.fail(`timed out after ${timeout} ms waiting for ${what} (last: ${last})`);
    try {
      last = await within(Promise.resolve().then(probe), left, `a check of ${what}`);
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(40);
  }
}

export function defineSuite(launch) {
  let engine;
  let standin;
  let assets;
  const pages = [];

  before(async () => {
    standin = await within(startStandin(), STEP_TIMEOUT_MS, "the stand-in service to start");
    assets = await within(startAssetServer([standin.origin]), STEP_TIMEOUT_MS, "the asset server to start");
    engine = await within(launch(), STEP_TIMEOUT_MS, "the engine to start");
    fs.mkdirSync(SCREENSHOTS, { recursive: true });
  });
  after(async () => {
    await engine?.close();
    await assets?.close();
    await standin?.close();
  });
  beforeEach(async () => {
    for (const page of pages.splice(0)) await page.close();
    standin.reset();
  });

  const start = () => `${assets.origin}/index.html`;
  const service = (p) => `${standin.origin}${p}`;

  // A new window with the shell's start-up script (and the test clock) in
  // its top-level frame. `origin` is the start origin the statement defines.
  async function open(options = {}) {
    const origin = "origin" in options ? options.origin : standin.origin;
    const page = await engine.open({ scripts: [PAGE_CLOCK, startupScript(origin)], online: options.online ?? true });
    pages.push(page);
    return page;
  }

  const href = (page) => page.eval("return location.href;");
  const loaded = (page, url) =>
    waitFor(`${url} to load`, async () =>
      (await page.eval("return [location.href, document.readyState];")).join(" ") === `${url} complete`);
  const startState = (page) =>
    page.eval(`
      const status = document.getElementById("status");
      return {
        heading: status && status.textContent,
        message: !document.getElementById("message").hidden,
        retry: !document.getElementById("retry").hidden,
        timers: window.__kelvorTestClock.pending(),
      };`);
  const tick = (page, ms) => page.eval(`await window.__kelvorTestClock.tick(${ms});`);
  const probes = () => standin.probes.filter((p) => p.which === "service").length;
  const waitForProbes = (n) => waitFor(`${n} probe(s)`, () => probes() === n);
  const waitForHeading = (page, text) =>
    waitFor(`the heading "${text}"`, async () => (await startState(page)).heading === text);
  const banners = (page) => page.eval(`return document.querySelectorAll("${BANNER}").length;`);
  // A request the page starts now is listed by the engine only after every
  // request the page started before it: once it shows, whatever an earlier
  // step was going to start has started. Scales with the machine's load, as a
  // fixed pause would not.
  let barriers = 0;
  async function settled(page) {
    const marker = service(`/settled?${++barriers}`);
    await page.eval(`fetch(${JSON.stringify(marker)}, { cache: "no-store" }).catch(() => {}); return null;`);
    await waitFor(`the engine to start ${marker}`, () => page.requests.includes(marker));
  }
  const probeRequests = (page) => page.requests.filter((url) => url.startsWith(service("/favicon.ico?ping="))).length;
  const shot = (page, name) => page.screenshot(path.join(SCREENSHOTS, `${engine.name}-${name}.png`));

  describe("start page", () => {
    for (const status of [200, 404, 500]) {
      test(`an answer with status ${status} replaces the start page with the dashboard`, async () => {
        standin.probe = `status:${status}`;
        const page = await open();
        await page.load(service("/before"));
        await loaded(page, service("/before"));
        assert.match(await page.eval("return document.cookie;"), /session=kelvor-test/);
        const length = await page.eval("return history.length;");

        await page.load(start());
        await waitFor("the dashboard", async () => (await href(page)) === service("/dashboard"));
        assert.equal(probes(), 1);
        const [probe] = standin.probes;
        assert.equal(probe.method, "GET");
        assert.match(probe.query, /^\?ping=\d+$/);
        assert.ok(Math.abs(Number(probe.ping) - Date.now()) < 600000, `ping ${probe.ping} is the time in ms`);
        assert.equal(probe.headers.cookie, undefined, "no credentials");
        if (probe.headers["sec-fetch-mode"]) assert.equal(probe.headers["sec-fetch-mode"], "no-cors");
        assert.equal(await page.eval("return history.length;"), length + 1, "one entry for start page and dashboard");

        // In a task of its own, after the evaluation has answered: a navigation
        // inside it may end the context before its answer leaves the page.
        await page.eval("const c = new MessageChannel(); c.port1.onmessage = () => history.back(); c.port2.postMessage(0);");
        await waitFor("the page before the start page", async () => (await href(page)) === service("/before"));
      });
    }

    test("a hung probe is aborted at 8000 ms and the offline state is shown", async () => {
      standin.probe = "hang";
      const page = await open();
      await page.load(start());
      await waitForProbes(1);
      let state = await startState(page);
      assert.deepEqual({ ...state, timers: undefined }, { heading: CONNECTING, message: false, retry: false, timers: undefined });
      assert.deepEqual(state.timers, [8000], "the abort timer");
      assert.equal(await page.eval("return document.documentElement.dataset.shell;"), "desktop");

      // What the user sees: the wordmark loaded, the Cyrillic heading in Geist.
      await page.eval(`await document.fonts.ready;`);
      const look = await page.eval(`
        await document.fonts.load('500 32px Geist', 'Открываем');
        const img = document.querySelector("img.brand");
        const faces = [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
        return { width: img.naturalWidth, height: img.naturalHeight, faces,
                 font: getComputedStyle(document.getElementById("status")).fontFamily,
                 background: getComputedStyle(document.documentElement).backgroundColor };`);
      assert.equal(look.width, 654);
      assert.equal(look.height, 276);
      assert.deepEqual(look.faces, ["Geist", "Geist"], "both Geist faces, Latin and Cyrillic, in use");
      assert.match(look.font, /^"?Fraunces"?, "?Geist"?, system-ui, sans-serif$/);
      assert.equal(look.background, "rgb(11, 15, 26)");
      await shot(page, "connecting");

      await tick(page, 7999);
      assert.equal((await startState(page)).heading, CONNECTING);
      await tick(page, 1);
      await waitForHeading(page, OFFLINE);
      state = await startState(page);
      assert.equal(state.message, true);
      assert.equal(state.retry, true);
      assert.deepEqual(state.timers, [10000], "the automatic retry");
      assert.equal(probes(), 1);
      await shot(page, "offline");
    });

    test("a failed probe is repeated every 10000 ms", async () => {
      standin.probe = "reset";
      const page = await open();
      await page.load(start());
      await waitForHeading(page, OFFLINE);
      assert.equal(probes(), 1);
      await tick(page, 9999);
      assert.equal(probes(), 1);
      await tick(page, 1);
      await waitForProbes(2);
      await waitForHeading(page, OFFLINE);
      await tick(page, 10000);
      await waitForProbes(3);
      await waitForHeading(page, OFFLINE);
      assert.deepEqual((await startState(page)).timers, [10000]);
    });

    test("a retry click or an online event during a probe does nothing", async () => {
      standin.probe = "hang";
      const page = await open();
      await page.load(start());
      await waitForProbes(1);
      await page.eval(`
        document.getElementById("retry").click();
        window.dispatchEvent(new Event("online"));
        document.getElementById("retry").click();`);
      await settled(page);
      assert.equal(probeRequests(page), 1, "no second probe started");
      assert.equal(probes(), 1);
      assert.deepEqual(await startState(page), { heading: CONNECTING, message: false, retry: false, timers: [8000] });
    });

    test("a retry click in the offline state probes at once and cancels the timer", async () => {
      standin.probe = "reset";
      const page = await open();
      await page.load(start());
      await waitForHeading(page, OFFLINE);
      await tick(page, 4000);
      assert.deepEqual((await startState(page)).timers, [6000]);
      await page.click("#retry");
      await waitForProbes(2);
      await waitForHeading(page, OFFLINE);
      assert.deepEqual((await startState(page)).timers, [10000], "only the new retry is armed");
      await tick(page, 6000);
      assert.equal(probes(), 2, "the cancelled retry does not fire");
      await tick(page, 4000);
      await waitForProbes(3);
    });

    test("the keyboard stays on the retry button through every retry", async () => {
      standin.probe = "reset";
      const page = await open();
      await page.load(start());
      await waitForHeading(page, OFFLINE);
      const focused = () => page.eval(`return document.activeElement && document.activeElement.id;`);
      await page.eval(`document.getElementById("retry").focus();`);
      assert.equal(await focused(), "retry");
      const retries = [
        ["a click", () => page.eval(`document.getElementById("retry").click();`)],
        ["the automatic retry", () => tick(page, 10000)],
        ["the online event", async () => { await page.setOnline(false); await page.setOnline(true); }],
      ];
      let expected = 1;
      for (const [what, retry] of retries) {
        await retry();
        await waitForProbes(++expected);
        await waitForHeading(page, OFFLINE);
        await waitFor(`the focus back on the button after ${what}`, async () => (await focused()) === "retry");
      }
    });

    test("the online event in the offline state probes at once and cancels the timer", async () => {
      standin.probe = "reset";
      const page = await open();
      await page.load(start());
      await waitForHeading(page, OFFLINE);
      await tick(page, 3000);
      await page.setOnline(false);
      await page.setOnline(true);
      await waitForProbes(2);
      await waitForHeading(page, OFFLINE);
      assert.deepEqual((await startState(page)).timers, [10000]);
      await tick(page, 7000);
      assert.equal(probes(), 2);
      await tick(page, 3000);
      await waitForProbes(3);
    });

    for (const [label, origin] of [["missing", undefined], ["empty", ""]]) {
      test(`a ${label} start origin falls back to the release origin`, async () => {
        const page = await open({ origin });
        const ping = `${RELEASE_ORIGIN}/favicon.ico?ping=`;
        if (engine.canRoute) {
          await page.route(`${RELEASE_ORIGIN}/**`, (route) => {
            const url = route.request().url();
            if (url.startsWith(ping)) return route.fulfill({ status: 404, body: "" });
            return route.fulfill({ status: 200, contentType: "text/html", body: "<title>Release dashboard</title>" });
          });
        }
        await page.load(start());
        await waitFor("the probe to the release origin", () => page.requests.some((url) => url.startsWith(ping)));
        assert.equal(probes(), 0);
        if (engine.canRoute) {
          await waitFor("the release dashboard", async () => (await href(page)) === `${RELEASE_ORIGIN}/dashboard`);
        }
      });
    }

    test("a probe to an origin outside connect-src is blocked and counts as a failure", async () => {
      const page = await open({ origin: standin.other });
      await page.load(start());
      await waitForHeading(page, OFFLINE);
      assert.deepEqual(standin.probes, []);
    });

    test("both notices show on the start page while the system is offline", async () => {
      standin.probe = "reset";
      const page = await open();
      await page.load(start());
      await waitForHeading(page, OFFLINE);
      await page.setOnline(false);
      await waitFor("the banner", async () => (await banners(page)) === 1);
      const layout = await page.eval(`
        const banner = document.querySelector("${BANNER}");
        return { first: document.body.firstElementChild === banner,
                 above: banner.getBoundingClientRect().bottom <= document.querySelector("main").getBoundingClientRect().top,
                 button: getComputedStyle(banner.querySelector("button")).backgroundColor };`);
      assert.deepEqual(layout, { first: true, above: true, button: "rgb(43, 76, 126)" });
      await shot(page, "offline-banner");
    });
  });

  describe("page initialisation script", () => {
    test("data-shell is set when the document has been parsed, not before", async () => {
      const page = await open();
      await page.load(service("/parse"));
      await loaded(page, service("/parse"));
      const seen = await page.eval(`return { during: window.seenDuringParse, end: window.seenAtEndOfBody,
        domContentLoaded: window.seenAtDomContentLoaded, attribute: document.documentElement.getAttribute("data-shell"),
        origin: window.startOriginSeen };`);
      assert.deepEqual(seen, { during: "unset", end: "unset", domContentLoaded: "desktop", attribute: "desktop", origin: standin.origin });
    });

    test("a click on a _blank link, on its child or with modifiers navigates the same window", async () => {
      const page = await open();
      const links = service("/links");
      const cases = [
        ["#plain", [], "plain"],
        ["#child", [], "nested"],
        ["#modified", ["Control"], "modified"],
        ["#modified", ["Shift"], "modified"],
        ["#upper", [], "upper"],
        ["#self", [], "self"],
      ];
      for (const [selector, modifiers, from] of cases) {
        await page.load(links);
        await loaded(page, links);
        const length = await page.eval("return history.length;");
        await page.click(selector, modifiers);
        const target = service(`/dashboard?from=${from}`);
        await waitFor(`${selector} ${modifiers} to navigate`, async () => (await href(page)) === target);
        assert.equal(await page.eval("return history.length;"), length + 1, "a new history entry");
      }
      assert.deepEqual(page.newWindows, []);
    });

    test("a _blank click cancelled by the page is left alone", async () => {
      const page = await open();
      const links = service("/links");
      await page.load(links);
      await loaded(page, links);
      const navigations = page.navigations.length;
      await page.click("#cancelled");
      await waitFor("the page's handler", async () => (await page.eval("return window.cancelledClicks;")) === 1);
      await settled(page);
      assert.equal(await href(page), links);
      assert.equal(page.navigations.length, navigations);
      assert.deepEqual(page.newWindows, []);
    });

    test("one banner per offline spell, removed when the system is online again", async () => {
      const page = await open();
      await page.load(service("/plain"));
      await loaded(page, service("/plain"));
      assert.equal(await banners(page), 0);
      await page.setOnline(false);
      await waitFor("the banner", async () => (await banners(page)) === 1);
      const banner = await page.eval(`
        const banner = document.querySelector("${BANNER}");
        banner.kelvorTestMark = true;
        const s = getComputedStyle(banner);
        const [span, button] = banner.children;
        return {
          first: document.body.firstElementChild === banner, tag: banner.tagName, children: banner.children.length,
          text: span.tagName + ":" + span.textContent,
          button: [button.tagName, button.type, button.className, button.textContent, button.style.minHeight],
          style: [s.position, s.top, s.zIndex, s.paddingTop, s.paddingRight, s.borderTopWidth, s.borderTopStyle,
                  s.borderTopColor, s.borderTopLeftRadius, s.display, s.columnGap, s.flexWrap, s.alignItems,
                  s.backgroundColor, s.color, s.fontSize, s.lineHeight],
          font: s.fontFamily.replace(/"/g, ""),
        };`);
      assert.deepEqual(banner, {
        first: true, tag: "DIV", children: 2, text: `SPAN:${BANNER_TEXT}`,
        button: ["BUTTON", "button", "ds-btn ds-btn-primary", "Обновить", "44px"],
        style: ["sticky", "0px", "2147483647", "12px", "20px", "1px", "solid", "rgb(230, 228, 221)", "10px", "flex",
                "16px", "wrap", "center", "rgb(255, 255, 255)", "rgb(28, 27, 32)", "14px", "21px"],
        font: "Geist, system-ui, sans-serif",
      });
      await page.eval(`window.dispatchEvent(new Event("offline")); window.dispatchEvent(new Event("offline"));`);
      assert.equal(await banners(page), 1);
      assert.equal(await page.eval(`return document.querySelector("${BANNER}").kelvorTestMark === true;`), true);

      await page.setOnline(true);
      await waitFor("the banner to go", async () => (await banners(page)) === 0);
      await page.setOnline(false);
      await waitFor("a new banner", async () => (await banners(page)) === 1);
      assert.equal(await page.eval(`return document.querySelector("${BANNER}").kelvorTestMark === true;`), false);
    });

    test("a banner the page removed comes back only after online and offline", async () => {
      const page = await open();
      await page.load(service("/plain"));
      await loaded(page, service("/plain"));
      await page.setOnline(false);
      await waitFor("the banner", async () => (await banners(page)) === 1);
      // The script answers the event while it is dispatched: the count right after it is final.
      await page.eval(`document.querySelector("${BANNER}").remove(); window.dispatchEvent(new Event("offline"));`);
      assert.equal(await banners(page), 0);
      await page.setOnline(true);
      await page.setOnline(false);
      await waitFor("the banner again", async () => (await banners(page)) === 1);
    });

    test("a page loaded while the system is offline has the banner once parsed", async () => {
      const page = await open({ online: false });
      const url = service("/parse");
      if (engine.canRoute) {
        // The engine's own offline state keeps the page off the network: serve it from here.
        const body = await (await fetch(url)).text();
        await page.route(url, (route) => route.fulfill({ status: 200, contentType: "text/html", body }));
      }
      await page.load(url);
      await loaded(page, url);
      assert.equal(await page.eval("return window.bannerAtDomContentLoaded;"), 1);
      assert.equal(await banners(page), 1);
    });

    test("the banner's button reloads the page", async () => {
      const page = await open();
      await page.load(service("/plain"));
      await loaded(page, service("/plain"));
      await page.setOnline(false);
      await waitFor("the banner", async () => (await banners(page)) === 1);
      const before = page.navigations.length;
      await page.click(`${BANNER} button`);
      await waitFor("the reload", () => page.navigations.slice(before).includes(service("/plain")));
    });

    test("frames get none of it", async () => {
      const page = await open();
      await page.load(service("/frame-host"));
      await loaded(page, service("/frame-host"));
      const report = await waitFor("the frame's report", () =>
        page.eval(`return window.frameReports.find((r) => r.stage === "load") || null;`));
      assert.deepEqual(
        { shell: report.shell, startOrigin: report.startOrigin, clock: report.clock, prevented: report.prevented },
        { shell: null, startOrigin: "undefined", clock: "undefined", prevented: false });
      assert.equal(await page.eval("return window.__KELVOR_START_ORIGIN__;"), standin.origin);
      assert.equal(await page.eval("return document.documentElement.dataset.shell;"), "desktop");

      await page.setOnline(false);
      const offline = await waitFor("the frame's offline report", () =>
        page.eval(`return window.frameReports.find((r) => r.stage === "offline") || null;`));
      assert.equal(offline.onLine, false);
      assert.equal(offline.banners, 0);
      assert.equal(await banners(page), 1);
      assert.deepEqual(page.newWindows, []);
    });
  });
}
