// The local notice page: HTML in the start page's look, every text escaped.

#include "core/notice_page.hpp"

namespace kelvor {
namespace {

// Both quote signs are escaped along with the markup characters, so the result fits element text
// and quoted attributes alike. Each input character is read once, so the ampersand of a
// replacement is not escaped again.
std::string escape_html(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string notice_page(const Notice& notice) {
  // The start page's look, inline: the page stands under the failed page's
  // address and reaches none of the shell's own files.
  return "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + escape_html(notice.title) +
         "</title><style>"
         ":root{color-scheme:dark;font-family:system-ui,sans-serif;background:#0B0F1A;color:#FFFFFF}"
         "*{box-sizing:border-box}"
         "body{margin:0;min-height:100vh;display:grid;place-items:center;padding:32px}"
         "main{width:min(100%,560px);text-align:center}"
         "h1{font-size:32px;line-height:1.2;font-weight:500;margin:0 0 16px;overflow-wrap:break-word}"
         "p{font-size:16px;line-height:1.6;margin:0 0 24px}"
         "button{border:0;border-radius:10px;padding:12px 24px;min-height:48px;font:inherit;color:#FFFFFF;"
         "background:#2B4C7E;cursor:pointer}"
         "button:hover{background:#1F3A5F}"
         "button:focus-visible{outline:2px solid #FFFFFF;outline-offset:4px}"
         "</style></head><body><main><h1>" +
         escape_html(notice.title) + "</h1><p>" + escape_html(notice.text) +
         "</p><button type=\"button\" id=\"kelvor-retry\" data-href=\"" + escape_html(notice.retry_uri) + "\">" +
         escape_html(notice.button) +
         "</button></main><script>(function(){var b=document.getElementById('kelvor-retry');"
         "b.addEventListener('click',function(){location.replace(b.dataset.href);});b.focus();})();"
         "</script></body></html>";
}

}  // namespace kelvor
