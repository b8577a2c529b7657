// Runs at document start in every top-level page of the shell's window:
// marks the page as a desktop-shell page, keeps new-tab links in the window
// and shows a banner while the system reports no network.
(function () {
  "use strict";

  let banner = null;

  function update() {
    if (navigator.onLine) {
      if (banner !== null) {
        banner.remove();
        banner = null;
      }
      return;
    }
    if (banner !== null || !document.body) {
      return;
    }
    banner = document.createElement("div");
    banner.setAttribute("role", "status");
    const style = banner.style;
    style.position = "sticky";
    style.top = "0";
    style.zIndex = "2147483647";
    style.padding = "12px 20px";
    style.border = "1px solid var(--border, #E6E4DD)";
    style.borderRadius = "var(--r-md, 10px)";
    style.display = "flex";
    style.gap = "16px";
    style.flexWrap = "wrap";
    style.alignItems = "center";
    style.background = "var(--surface, #FFFFFF)";
    style.color = "var(--text, #1C1B20)";
    style.fontSize = "14px";
    style.lineHeight = "1.5";
    style.fontFamily = "\"Geist\", system-ui, sans-serif";

    const text = document.createElement("span");
    // Its own node of the status region, which WebKitGTK reports (and a
    // screen reader reads out) as the banner comes; a plain span it folds away.
    text.setAttribute("role", "text");
    text.textContent = "Нет подключения к интернету. Ответы, не отправленные на сервер, " +
      "могут не сохраниться — восстановите соединение.";
    const reload = document.createElement("button");
    reload.type = "button";
    reload.className = "ds-btn ds-btn-primary";
    reload.style.minHeight = "44px";
    reload.textContent = "Обновить";
    reload.addEventListener("click", () => location.reload());

    banner.append(text, reload);
    document.body.insertBefore(banner, document.body.firstChild);
  }

  function install() {
    document.documentElement.dataset.shell = "desktop";
    document.addEventListener("click", (event) => {
      const target = event.target;
      if (!(target instanceof Element)) {
        return;
      }
      const link = target.closest("a[target='_blank' i]");
      if (link === null || event.defaultPrevented || !link.hasAttribute("href")) {
        return;
      }
      event.preventDefault();
      location.href = link.href;
    });
    window.addEventListener("offline", update);
    window.addEventListener("online", update);
    update();
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", install, { once: true });
  } else {
    install();
  }
})();
