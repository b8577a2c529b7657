// The page-script suite in headless Chromium.
import { describe } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { defineSuite } from "./lib/suite.mjs";

// Each test and each step has its own bound (lib/deadline.mjs).
describe("chromium", () => defineSuite(launchChromium));
