// The loopback stand-in for the service: answers the start page's probe as a
// test tells it to, and serves the few remote pages the suite needs. A
// second server plays a foreign origin (frames, a blocked probe target).
import http from "node:http";

const html = (title, body, head = "") =>
  `<!DOCTYPE html><html lang="ru"><head><meta charset="utf-8"><title>${title}</title>${head}` +
  `<style>body{font:18px sans-serif;margin:0;padding:24px}a{display:inline-block;padding:12px}</style>` +
  `</head><body>${body}</body></html>`;

const PAGES = {
  "/dashboard": () => html("Dashboard", "<h1>Dashboard</h1>"),
  "/before": () => html("Before", "<h1>Before</h1>"),
  "/plain": () => html("Plain", "<main><h1>Plain page</h1><p>content</p></main>"),
  "/parse": () =>
    html(
      "Parse",
      `<p>parsed</p><script>window.seenAtEndOfBody = document.documentElement.dataset.shell ?? "unset";</script>`,
      `<script>
        window.seenDuringParse = document.documentElement.dataset.shell ?? "unset";
        window.startOriginSeen = window.__KELVOR_START_ORIGIN__ ?? null;
        document.addEventListener("DOMContentLoaded", () => {
          window.seenAtDomContentLoaded = document.documentElement.dataset.shell ?? "unset";
          window.bannerAtDomContentLoaded = document.querySelectorAll("body > div[role=status]").length;
        });
      </script>`,
    ),
  "/links": () =>
    html(
      "Links",
      `<p><a id="plain" target="_blank" href="/dashboard?from=plain">plain</a></p>
       <p><a id="nested" target="_blank" href="/dashboard?from=nested"><span id="child"><b>child element</b></span></a></p>
       <p><a id="modified" target="_blank" href="/dashboard?from=modified">modified</a></p>
       <p><a id="upper" target="_BLANK" href="/dashboard?from=upper">upper</a></p>
       <p><a id="cancelled" target="_blank" href="/dashboard?from=cancelled">cancelled</a></p>
       <p><a id="self" href="/dashboard?from=self">self</a></p>
       <script>
         window.cancelledClicks = 0;
         document.getElementById("cancelled").addEventListener("click", (event) => {
           event.preventDefault();
           window.cancelledClicks += 1;
         });
       </script>`,
    ),
  "/frame-host": (standin) =>
    html(
      "Frame host",
      `<h1>Frame host</h1><iframe id="frame" src="${standin.other}/frame" width="400" height="200"></iframe>
       <script>
         window.frameReports = [];
         window.addEventListener("message", (event) => {
           if (event.data && event.data.stage) window.frameReports.push(event.data);
         });
       </script>`,
    ),
  "/frame": () =>
    html(
      "Frame",
      `<p><a id="blank" target="_blank" href="/dashboard?from=frame">in a frame</a></p>
       <script>
         function report(stage) {
           const link = document.getElementById("blank");
           let prevented = null;
           const seen = (event) => { prevented = event.defaultPrevented; event.preventDefault(); };
           window.addEventListener("click", seen);
           link.click();
           window.removeEventListener("click", seen);
           parent.postMessage({
             stage,
             shell: document.documentElement.dataset.shell ?? null,
             startOrigin: typeof window.__KELVOR_START_ORIGIN__,
             clock: typeof window.__kelvorTestClock,
             banners: document.querySelectorAll("body > div[role=status]").length,
             onLine: navigator.onLine,
             prevented,
             href: location.href,
           }, "*");
         }
         window.addEventListener("load", () => report("load"));
         window.addEventListener("offline", () => setTimeout(() => report("offline"), 100));
       </script>`,
    ),
};

export async function startStandin() {
  const standin = {
    probe: "status:200", // "status:N", "hang" or "reset"
    probes: [],          // each probe request: { url, query, headers }
    hits: [],            // every request: "origin path"
    hung: [],
    origin: "",
    other: "",
  };

  const handler = (which) => (req, res) => {
    const url = new URL(req.url, "http://stand-in");
    standin.hits.push(`${which} ${req.method} ${url.pathname}${url.search}`);
    if (url.pathname === "/favicon.ico" && url.searchParams.has("ping")) {
      standin.probes.push({ which, method: req.method, query: url.search, ping: url.searchParams.get("ping"), headers: req.headers });
      const mode = standin.probe;
      if (mode === "hang") {
        standin.hung.push(res);
        return;
      }
      if (mode === "reset") {
        req.socket.destroy();
        return;
      }
      const status = Number(mode.split(":")[1]);
      res.writeHead(status, { "Content-Type": "image/x-icon", "Cache-Control": "no-store" });
      res.end("icon");
      return;
    }
    const page = PAGES[url.pathname];
    if (!page) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
      return;
    }
    const headers = { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" };
    if (url.pathname === "/before") headers["Set-Cookie"] = "session=kelvor-test; Path=/";
    res.writeHead(200, headers);
    res.end(page(standin));
  };

  const listen = (server) =>
    new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  const service = http.createServer(handler("service"));
  const other = http.createServer(handler("other"));
  standin.origin = `http://127.0.0.1:${await listen(service)}`;
  standin.other = `http://127.0.0.1:${await listen(other)}`;

  standin.reset = () => {
    for (const res of standin.hung.splice(0)) res.destroy();
    standin.probe = "status:200";
    standin.probes.length = 0;
    standin.hits.length = 0;
  };
  standin.close = async () => {
    standin.reset();
    for (const server of [service, other]) {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
  };
  return standin;
}
