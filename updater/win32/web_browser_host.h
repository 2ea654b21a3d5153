#pragma once
// The system's browser control (the WebBrowser control) in a child window, hosted by a small
// container of our own: a client site, an in-place site and frame, and a sink for the control's
// events. The thread that makes it must have OLE initialised and run its messages.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class WebBrowserHost {
 public:
  // Null where the control or the engine it shows pages with cannot be made (as under Wine
  // without its browser engine); loaded is called on this thread when the top page has come.
  static std::unique_ptr<WebBrowserHost> Create(HWND parent, RECT place,
                                                std::function<void()> loaded);
  ~WebBrowserHost();
  WebBrowserHost(const WebBrowserHost&) = delete;
  WebBrowserHost& operator=(const WebBrowserHost&) = delete;

  HWND Handle() const;
  void Navigate(const std::string& url);

  class Site;

 private:
  explicit WebBrowserHost(std::unique_ptr<Site> site);
  std::unique_ptr<Site> site_;
};
