// The page-script suite in headless Chromium.
import { describe } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { defineSuite } from "./lib/suite.mjs";

describe("chromium", { timeout: 240000 }, () => defineSuite(launchChromium));
