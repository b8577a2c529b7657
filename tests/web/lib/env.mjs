// What the build hands the suite (tests/web/CMakeLists.txt sets these), and
// the start page served by the build's asset server.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the suite through ctest`);
  return value;
}

export const SITE = required("KELVOR_WEB_SITE");                  // the staged web folder
export const ASSET_SERVER = required("KELVOR_WEB_ASSET_SERVER");  // kelvor_web_asset_server
export const RELEASE_ORIGIN = required("KELVOR_RELEASE_ORIGIN");
export const SCREENSHOTS = required("KELVOR_WEB_SCREENSHOTS");
export const NODE_MODULES = process.env.KELVOR_WEB_NODE_MODULES ?? "";
export const WEBKIT_HOST = process.env.KELVOR_WEB_WEBKIT_HOST ?? "";

export const INITIALIZATION_SCRIPT = fs.readFileSync(path.join(SITE, "initialization.js"), "utf8");
const here = path.dirname(new URL(import.meta.url).pathname);
export const PAGE_CLOCK = fs.readFileSync(path.join(here, "page_clock.js"), "utf8");
export const NETWORK_SHIM = fs.readFileSync(path.join(here, "network_shim.js"), "utf8");

// The window's start-up script: the start-origin statement, a line feed and
// the page initialisation script. `origin` undefined leaves the statement out.
export function startupScript(origin) {
  if (origin === undefined) return INITIALIZATION_SCRIPT;
  return `window.__KELVOR_START_ORIGIN__ = ${JSON.stringify(origin)};\n${INITIALIZATION_SCRIPT}`;
}

// Starts the asset server; the stand-in's origin joins connect-src.
export async function startAssetServer(connectSources) {
  const args = connectSources.flatMap((source) => ["--connect-src", source]);
  const child = spawn(ASSET_SERVER, args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`asset server exited (${code})`)));
    lines.once("line", (line) => resolve(Number(line.split(" ")[1])));
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => {
      child.once("exit", resolve);
      child.stdin.end();
    }),
  };
}
