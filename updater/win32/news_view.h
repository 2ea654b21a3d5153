#pragma once
// The news page: in the system's browser control where it can be made; otherwise in plain text,
// the page fetched on a thread of its own and its text, without the markup, shown in a read-only
// edit control (as under Wine without its browser engine).
#include <windows.h>

#include <memory>
#include <string>
#include <thread>

class WebBrowserHost;

class NewsView {
 public:
  // The view is a child of parent, made on the window's thread; loaded is posted to notify
  // (with the text in lParam, or none from the browser control) when a page has come.
  NewsView(HWND parent, RECT place, HWND notify, UINT loaded);
  ~NewsView();  // stops a fetch and waits for it, or lets the browser control go
  HWND Handle() const;
  // Starts fetching the address and returns; no address, or one that is not http(s), loads
  // nothing.
  void Navigate(const std::string& url);
  // On the window's thread, for the posted message: shows the page's text, if it came as text.
  void ShowLoaded(LPARAM text);

 private:
  bool ole_ = false;
  std::unique_ptr<WebBrowserHost> browser_;
  HWND edit_ = nullptr;
  HWND notify_;
  UINT loaded_;
  std::jthread fetch_;
};

// The text of an HTML page: markup, scripts and styles left out, entities of the common kinds
// read, blank runs made one and each block on a line of its own.
std::string TextOfHtml(const std::string& html);
