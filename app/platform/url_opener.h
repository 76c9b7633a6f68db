/*
 * Puts URL opening behind an interface, with one version that asks the desktop and one that only
 * records the request.
 */
#pragma once
// Opens a web address in the desktop's browser.

#include <QList>
#include <QUrl>

class UrlOpener {
 public:
  static constexpr const char* kServiceName = "url opening";
  virtual ~UrlOpener() = default;
  virtual bool open(const QUrl& url) = 0;
};

// QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override;
};

class RecordingUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override {
    opened.append(url);
    // Reports success every time, so a caller's failure path is not reached with this double.
    return true;
  }
  QList<QUrl> opened;
};
