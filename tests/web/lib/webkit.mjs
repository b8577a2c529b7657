// The suite's driver for WebKitGTK: a virtual X server and, per test, one
// kelvor_web_webkit_host window, spoken to over its standard input/output.
import { spawn } from "node:child_process";
import readline from "node:readline";
import { STEP_TIMEOUT_MS, within } from "./deadline.mjs";
import { NETWORK_SHIM, WEBKIT_HOST } from "./env.mjs";

const b64 = (text) => (text === "" ? "-" : Buffer.from(text, "utf8").toString("base64"));
const unb64 = (text) => (text === "-" ? "" : Buffer.from(text, "base64").toString("utf8"));

async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise((resolve, reject) => {
    xvfb.once("exit", (code) => reject(new Error(`Xvfb exited (${code})`)));
    readline.createInterface({ input: xvfb.stdout }).once("line", (line) => resolve(`:${line.trim()}`));
  });
  return { display, close: () => xvfb.kill() };
}

export async function launchWebKit() {
  const xvfb = await startXvfb();
  return {
    name: "webkit",
    canRoute: false,
    close: async () => xvfb.close(),
    async open({ scripts, online = true }) {
      const host = spawn(WEBKIT_HOST, [], {
        stdio: ["pipe", "pipe", "pipe"],
        env: {
          ...process.env,
          DISPLAY: xvfb.display,
          GDK_BACKEND: "x11",
          NO_AT_BRIDGE: "1",
          GTK_A11Y: "none",
          WEBKIT_DISABLE_COMPOSITING_MODE: "1",
          WEBKIT_DISABLE_DMABUF_RENDERER: "1",
          LIBGL_ALWAYS_SOFTWARE: "1",
        },
      });
      let stderr = "";
      host.stderr.on("data", (chunk) => { stderr = (stderr + chunk).slice(-4000); });
      const waiting = new Map();
      let nextId = 1;
      let ready;
      // Once set, why the host can no longer answer: every waiting and later
      // request fails with it at once.
      let gone = null;
      const readyPromise = new Promise((resolve) => { ready = resolve; });
      const driver = { requests: [], navigations: [], newWindows: [], finished: [] };
      const end = (why) => {
        gone ??= why;
        for (const entry of waiting.values()) entry.reject(new Error(gone));
        waiting.clear();
      };
      readline.createInterface({ input: host.stdout }).on("line", (line) => {
        const [first, kind, payload] = line.split(" ");
        if (first === "ready") return ready();
        if (first === "event") {
          const uri = unb64(payload ?? "-");
          if (kind === "request") driver.requests.push(uri);
          if (kind === "navigation") driver.navigations.push(uri);
          if (kind === "finished") driver.finished.push(uri);
          if (kind === "new-window") driver.newWindows.push(uri);
          return;
        }
        const entry = waiting.get(first);
        if (!entry) return;
        waiting.delete(first);
        const text = unb64(payload ?? "-");
        if (kind === "ok") entry.resolve(text === "" ? undefined : JSON.parse(text));
        else entry.reject(new Error(`webkit host: ${text}`));
      });
      host.once("exit", (code, signal) => end(`webkit host exited (${code ?? signal}): ${stderr}`));
      // Each request names itself in its timeout: the command and the start of its argument.
      const send = (command, ...args) => {
        const what = `the webkit host to answer "${command}${args.length ? " " + unb64(args[0]).slice(0, 80) : ""}"`;
        const answered = new Promise((resolve, reject) => {
          if (gone) return reject(new Error(gone));
          const id = String(nextId++);
          waiting.set(id, { resolve, reject });
          host.stdin.write(`${id} ${command} ${args.join(" ")}\n`);
        });
        return within(answered, STEP_TIMEOUT_MS, what);
      };
      await within(readyPromise, STEP_TIMEOUT_MS, "the webkit host to be ready");

      let state = online;
      const shim = () => NETWORK_SHIM.replace("(INITIAL_ONLINE)", `(${state})`);
      // Injected anew whenever the network state changes, so later pages start in it.
      const inject = async () => {
        await send("clear");
        await send("script", "all", b64(shim()));
        for (const script of scripts) await send("script", "top", b64(script));
      };
      await inject();

      const MODIFIERS = { Control: 1, Shift: 2, Alt: 4 };
      Object.assign(driver, {
        load: (url) => send("load", b64(url)),
        eval: (body) => send("eval", b64(body)),
        click: (selector, modifiers = []) =>
          send("click", b64(selector), String(modifiers.reduce((bits, m) => bits | MODIFIERS[m], 0))),
        async setOnline(value) {
          state = value;
          await inject();
          await send("eval", b64(`window.__kelvorTestNetwork?.set(${value});`));
        },
        screenshot: (file) => send("snapshot", b64(file)),
        async close() {
          const exited = new Promise((resolve) => {
            if (host.exitCode !== null || host.signalCode !== null) resolve();
            else host.once("exit", resolve);
          });
          try {
            await send("quit");
          } catch {
            // already gone, or hung: killed below either way
          }
          host.kill("SIGKILL");
          await within(exited, STEP_TIMEOUT_MS, "the webkit host to exit").catch(() => {});
        },
      });
      return driver;
    },
  };
}
