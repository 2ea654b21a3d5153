#include "updater/win32/web_browser_host.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>

#include "common/platform/text_windows.h"

namespace {

// The HTML engine's document; MinGW-w64's uuid library declares it without holding it.
const CLSID kHtmlDocument = {
    0x25336920, 0x03f9, 0x11cf, {0x8f, 0xd0, 0x00, 0xaa, 0x00, 0x68, 0x6f, 0x13}};

}  // namespace

// One object is every interface the control asks its container for. It lives exactly as long as
// its WebBrowserHost, which takes the control down before it goes, so its counts are not kept.
class WebBrowserHost::Site final : public IOleClientSite,
                                   public IOleInPlaceSite,
                                   public IOleInPlaceFrame,
                                   public IDispatch {
 public:
  Site(HWND host, std::function<void()> loaded) : host_(host), loaded_(std::move(loaded)) {}

  bool Embed() {
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2,
                                reinterpret_cast<void**>(&browser_)))) {
      return false;
    }
    if (FAILED(browser_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object_)))) {
      return false;
    }
    if (FAILED(object_->SetClientSite(this))) return false;
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(browser_->QueryInterface(IID_IConnectionPointContainer,
                                           reinterpret_cast<void**>(&points)))) {
      if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_))) {
        if (FAILED(events_->Advise(static_cast<IDispatch*>(this), &cookie_))) {
          events_->Release();
          events_ = nullptr;
        }
      }
      points->Release();
    }
    // Without its events the page's coming could not be told.
    if (!events_) return false;
    browser_->put_Silent(VARIANT_TRUE);
    RECT area;
    GetClientRect(host_, &area);
    return SUCCEEDED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, host_, &area));
  }

  void TakeDown() {
    if (events_) {
      events_->Unadvise(cookie_);
      events_->Release();
      events_ = nullptr;
    }
    if (object_) {
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
      object_->Release();
      object_ = nullptr;
    }
    if (browser_) {
      browser_->Release();
      browser_ = nullptr;
    }
  }

  void Navigate(const std::string& url) {
    BSTR address = SysAllocString(platform::WideOf(url).c_str());
    VARIANT none;
    VariantInit(&none);
    failed_ = false;
    browser_->Navigate(address, &none, &none, &none, &none);
    SysFreeString(address);
  }

  HWND host() const { return host_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
      *out = static_cast<IDispatch*>(this);
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow, for both the site and the frame
  STDMETHODIMP GetWindow(HWND* out) override {
    *out = host_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT place, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    *document = nullptr;
    GetClientRect(host_, place);
    *clip = *place;
    info->fMDIApp = FALSE;
    info->hwndFrame = GetAncestor(host_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: no toolbars, menus or status line to share.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: the control's events
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    // The arguments come last first: the frame the event is about is the first argument.
    switch (id) {
      case DISPID_NAVIGATEERROR:
        // A page that does not come leaves the panel hidden, as the text view does; the
        // control's own error page is not shown instead.
        if (params->cArgs == 5 && IsTopFrame(params->rgvarg[4])) {
          failed_ = true;
          if (params->rgvarg[0].vt == (VT_BYREF | VT_BOOL)) {
            *params->rgvarg[0].pboolVal = VARIANT_TRUE;
          }
        }
        return S_OK;
      case DISPID_DOCUMENTCOMPLETE:
        if (params->cArgs == 2 && IsTopFrame(params->rgvarg[1]) && !failed_ && loaded_) {
          loaded_();
        }
        return S_OK;
      default:
        return S_OK;
    }
  }

 private:
  bool IsTopFrame(const VARIANT& frame) const {
    if (frame.vt != VT_DISPATCH || !frame.pdispVal) return false;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    frame.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    browser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    const bool same = a && a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }

  HWND host_;
  std::function<void()> loaded_;
  IWebBrowser2* browser_ = nullptr;
  IOleObject* object_ = nullptr;
  IConnectionPoint* events_ = nullptr;
  DWORD cookie_ = 0;
  bool failed_ = false;
};

std::unique_ptr<WebBrowserHost> WebBrowserHost::Create(HWND parent, RECT place,
                                                       std::function<void()> loaded) {
  // The control itself can be made without the engine that shows its pages and would fail, or
  // ask to install one, only on its first page: the engine is asked for first.
  IUnknown* engine = nullptr;
  if (FAILED(CoCreateInstance(kHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&engine)))) {
    return nullptr;
  }
  engine->Release();
  HWND host = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                              place.left, place.top, place.right - place.left,
                              place.bottom - place.top, parent, nullptr, nullptr, nullptr);
  if (!host) return nullptr;
  auto site = std::make_unique<Site>(host, std::move(loaded));
  if (!site->Embed()) {
    site->TakeDown();
    DestroyWindow(host);
    return nullptr;
  }
  return std::unique_ptr<WebBrowserHost>(new WebBrowserHost(std::move(site)));
}

WebBrowserHost::WebBrowserHost(std::unique_ptr<Site> site) : site_(std::move(site)) {}

WebBrowserHost::~WebBrowserHost() {
  site_->TakeDown();
  DestroyWindow(site_->host());
}

HWND WebBrowserHost::Handle() const { return site_->host(); }

void WebBrowserHost::Navigate(const std::string& url) { site_->Navigate(url); }
