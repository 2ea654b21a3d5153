#pragma once
// The news page in plain text: the page is fetched on a thread of its own and its text, without
// the markup, shown in a read-only edit control. What shows where the system's browser control
// cannot be made (as under Wine without its browser engine).
#include <windows.h>

#include <string>
#include <thread>

class NewsView {
 public:
  // The view is a child of parent; loaded is posted to notify (with the text in lParam, to be
  // taken with TakeLoaded) when a page has come.
  NewsView(HWND parent, RECT place, HWND notify, UINT loaded);
  ~NewsView();  // stops a fetch and waits for it
  HWND Handle() const { return edit_; }
  // Starts fetching the address and returns; no address, or one that is not http(s), loads
  // nothing.
  void Navigate(const std::string& url);
  // On the window's thread, for the posted message: shows the page's text.
  void ShowLoaded(LPARAM text);

 private:
  HWND edit_;
  HWND notify_;
  UINT loaded_;
  std::jthread fetch_;
};

// The text of an HTML page: markup, scripts and styles left out, entities of the common kinds
// read, blank runs made one and each block on a line of its own.
std::string TextOfHtml(const std::string& html);
