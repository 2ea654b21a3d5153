#include "updater/ui/news_browser.h"

#include <QMetaObject>
#include <QUrl>
#include <QVBoxLayout>

#if OST_NEWS_WEBENGINE
#include <QWebEngineView>
#else
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBrowser>
#endif

NewsBrowser::NewsBrowser(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
#if OST_NEWS_WEBENGINE
  auto* view = new QWebEngineView(this);
  connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (ok) emit navigationCompleted();
  });
#else
  auto* view = new QTextBrowser(this);
  view->setOpenLinks(false);
  view->setFrameShape(QFrame::NoFrame);
#endif
  view_ = view;
  // The news is for reading; Tab never stops in it.
  setFocusPolicy(Qt::NoFocus);
  view->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(view);
}

void NewsBrowser::Navigate(const QString& address) {
  // No address is no page: a browser would load a blank one and report it loaded, and the panel
  // would cover the window's picture with white.
  if (address.trimmed().isEmpty()) return;
  const QUrl url = QUrl::fromUserInput(address);
#if OST_NEWS_WEBENGINE
  static_cast<QWebEngineView*>(view_)->load(url);
#else
  auto* view = static_cast<QTextBrowser*>(view_);
  if (url.isLocalFile()) {
    // Like a browser, report the page from the event loop, never from inside the caller.
    QMetaObject::invokeMethod(
        this,
        [this, view, url] {
          view->setSource(url);
          if (!view->document()->isEmpty()) emit navigationCompleted();
        },
        Qt::QueuedConnection);
    return;
  }
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
  auto* network = findChild<QNetworkAccessManager*>();
  if (network == nullptr) network = new QNetworkAccessManager(this);
  QNetworkReply* reply = network->get(QNetworkRequest(url));
  connect(reply, &QNetworkReply::finished, this, [this, view, reply] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) return;
    view->setHtml(QString::fromUtf8(reply->readAll()));
    emit navigationCompleted();
  });
#endif
}
