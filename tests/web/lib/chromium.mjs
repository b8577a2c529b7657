// The suite's driver for headless Chromium (Debian's chromium through
// playwright-core).
import { createRequire } from "node:module";
import path from "node:path";
import { STEP_TIMEOUT_MS, within } from "./deadline.mjs";
import { NODE_MODULES } from "./env.mjs";

const require = createRequire(path.join(NODE_MODULES, "noop.js"));
const { chromium } = require("playwright-core");

const FLAGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// Scripts the shell injects into the top-level frame only; Chromium's
// document-start scripts run in every frame, so the test keeps them out of frames.
const topFrameOnly = (code) => `if (window === window.top) {\n${code}\n}`;

export async function launchChromium() {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: FLAGS });
  return {
    name: "chromium",
    canRoute: true,
    close: () => browser.close(),
    async open({ scripts, online = true }) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 820 } });
      for (const script of scripts) await context.addInitScript({ content: topFrameOnly(script) });
      await context.setOffline(!online);
      const page = await context.newPage();
      const driver = {
        requests: [],
        navigations: [],
        newWindows: [],
        page,
        async load(url) {
          await page.goto(url, { waitUntil: "commit", timeout: STEP_TIMEOUT_MS });
        },
        eval: (body) =>
          within(page.evaluate(`(async () => {\n${body}\n})()`), STEP_TIMEOUT_MS,
                 `chromium to evaluate "${body.trim().slice(0, 80)}"`),
        async click(selector, modifiers = []) {
          await page.click(selector, { modifiers, timeout: STEP_TIMEOUT_MS });
        },
        setOnline: (value) => within(context.setOffline(!value), STEP_TIMEOUT_MS, `chromium to go ${value ? "online" : "offline"}`),
        async screenshot(file) {
          await page.screenshot({ path: file, timeout: STEP_TIMEOUT_MS });
        },
        route: (pattern, handler) => within(page.route(pattern, handler), STEP_TIMEOUT_MS, `chromium to route ${pattern}`),
        close: () => within(context.close(), STEP_TIMEOUT_MS, "the chromium context to close"),
      };
      page.on("request", (request) => {
        driver.requests.push(request.url());
        if (request.isNavigationRequest() && request.frame() === page.mainFrame()) {
          driver.navigations.push(request.url());
        }
      });
      context.on("page", (other) => driver.newWindows.push(other.url()));
      return driver;
    },
  };
}
