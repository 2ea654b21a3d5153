#pragma once
// The news page. With Qt WebEngine it is a real browser; without it, a plain text view that
// fetches the page itself and shows its HTML.
#include <QString>
#include <QWidget>

class NewsBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit NewsBrowser(QWidget* parent = nullptr);

  // Starts loading the address and returns; navigationCompleted() follows each page that loaded.
  // An empty address loads nothing.
  void Navigate(const QString& address);
  // The view inside, for tests and focus handling.
  QWidget* View() const { return view_; }

 signals:
  void navigationCompleted();

 private:
  QWidget* view_ = nullptr;
};
