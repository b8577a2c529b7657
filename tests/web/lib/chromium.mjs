// The suite's driver for headless Chromium (Debian's chromium through
// playwright-core).
import { createRequire } from "node:module";
import path from "node:path";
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
          await page.goto(url, { waitUntil: "commit" });
        },
        async eval(body) {
          return page.evaluate(`(async () => {\n${body}\n})()`);
        },
        async click(selector, modifiers = []) {
          await page.click(selector, { modifiers, timeout: 5000 });
        },
        async setOnline(value) {
          await context.setOffline(!value);
        },
        async screenshot(file) {
          await page.screenshot({ path: file });
        },
        async route(pattern, handler) {
          await page.route(pattern, handler);
        },
        close: () => context.close(),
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
