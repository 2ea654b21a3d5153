#include "updater/win32/news_view.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/platform/text_windows.h"
#include "updater/download.h"
#include "updater/main_window_view.h"
#include "updater/win32/web_browser_host.h"
#include "updater/windowless_view.h"

namespace {

constexpr int64_t kMaxPageBytes = 4 << 20;

bool StartsWithNoCase(const std::string& text, size_t at, const char* word) {
  for (size_t i = 0; word[i]; ++i) {
    if (at + i >= text.size()) return false;
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::string TextOfHtml(const std::string& html) {
  std::string text;
  bool blank = true;
  auto put = [&](char c) {
    const bool isBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (isBlank) {
      if (!blank) text += ' ';
      blank = true;
      return;
    }
    text += c;
    blank = false;
  };
  auto newLine = [&] {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    blank = true;
  };
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      for (const char* skipped : {"script", "style", "title", "head"}) {
        if (StartsWithNoCase(html, i + 1, skipped)) {
          const size_t end = html.find(std::string("</") + skipped, i);
          if (end != std::string::npos && skipped != std::string("head")) i = end;
        }
      }
      const size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      for (const char* block : {"p", "/p", "br", "div", "/div", "li", "h1", "h2", "h3", "/h1",
                                "/h2", "/h3", "tr", "ul", "/ul"}) {
        const size_t length = std::char_traits<char>::length(block);
        if (StartsWithNoCase(html, i + 1, block) &&
            (html[i + 1 + length] == '>' || html[i + 1 + length] == ' ' ||
             html[i + 1 + length] == '/')) {
          newLine();
          break;
        }
      }
      i = close + 1;
      continue;
    }
    if (html[i] == '&') {
      const struct {
        const char* name;
        const char* text;
      } entities[] = {{"&amp;", "&"},   {"&lt;", "<"},   {"&gt;", ">"},    {"&quot;", "\""},
                      {"&#39;", "'"},   {"&nbsp;", " "}, {"&laquo;", "«"}, {"&raquo;", "»"},
                      {"&mdash;", "—"}, {"&ndash;", "–"}};
      bool matched = false;
      for (const auto& e : entities) {
        if (html.compare(i, std::char_traits<char>::length(e.name), e.name) == 0) {
          for (const char* c = e.text; *c; ++c) put(*c);
          i += std::char_traits<char>::length(e.name);
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    put(html[i]);
    ++i;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

NewsView::NewsView(HWND parent, RECT place, HWND notify, UINT loaded)
    : notify_(notify), loaded_(loaded) {
  ole_ = SUCCEEDED(OleInitialize(nullptr));
  if (ole_) {
    // Posted, not called: the logic runs outside the control's event.
    browser_ = WebBrowserHost::Create(parent, place,
                                      [notify, loaded] { PostMessageW(notify, loaded, 0, 0); });
  }
  if (browser_) return;
  edit_ = CreateWindowExW(0, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                          place.left, place.top, place.right - place.left, place.bottom - place.top,
                          parent, nullptr, nullptr, nullptr);
}

NewsView::~NewsView() {
  if (fetch_.joinable()) {
    fetch_.request_stop();
    fetch_.join();
  }
  browser_.reset();
  if (ole_) OleUninitialize();
}

HWND NewsView::Handle() const { return browser_ ? browser_->Handle() : edit_; }

void NewsView::Navigate(const std::string& url) {
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (!web) return;
  if (browser_) {
    browser_->Navigate(url);
    return;
  }
  if (fetch_.joinable()) {
    fetch_.request_stop();
    fetch_.join();
  }
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  std::string path;
  const std::wstring wide =
      std::wstring(folder) + L"ostrivane-news-" + std::to_wstring(GetCurrentProcessId()) + L".html";
  if (platform::Narrow(wide, path)) return;
  fetch_ = std::jthread([this, url, path, wide](std::stop_token stop) {
    try {
      HttpSession session("Ostrivane.exe");
      // The news fetch reports to no window: its gauges are not the player's.
      SilentView view;
      DownloadFile(session, url, path, kMaxPageBytes, view, stop);
      std::ifstream in(wide.c_str(), std::ios::binary);
      const std::string html{std::istreambuf_iterator<char>(in), {}};
      in.close();
      DeleteFileW(wide.c_str());
      if (stop.stop_requested()) return;
      auto* text = new std::string(TextOfHtml(html));
      // Posted: the fetch never waits for the window. A window gone meanwhile drops it.
      if (!PostMessageW(notify_, loaded_, 0, reinterpret_cast<LPARAM>(text))) delete text;
    } catch (...) {
      // A page that does not come leaves the panel hidden, as a browser that failed to load.
    }
  });
}

void NewsView::ShowLoaded(LPARAM text) {
  std::unique_ptr<std::string> page(reinterpret_cast<std::string*>(text));
  if (!page) return;
  SetWindowTextW(edit_, platform::WideOf(*page).c_str());
}
