// The page-script suite in WebKitGTK, the engine of the shell's window.
import { describe } from "node:test";
import { launchWebKit } from "./lib/webkit.mjs";
import { defineSuite } from "./lib/suite.mjs";

describe("webkit", { timeout: 240000 }, () => defineSuite(launchWebKit));
