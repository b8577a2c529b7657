// The page-script suite in WebKitGTK, the engine of the shell's window.
import { describe } from "node:test";
import { launchWebKit } from "./lib/webkit.mjs";
import { defineSuite } from "./lib/suite.mjs";

// Each test and each step has its own bound (lib/deadline.mjs); none for the
// whole suite, which would cancel every later test after one hung.
describe("webkit", () => defineSuite(launchWebKit));
