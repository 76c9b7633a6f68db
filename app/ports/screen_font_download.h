#pragma once
// The Nastaliq face's one-time download, as the screens see it: whether it is there, how far a
// download has come, and a way to start one.

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

class ScreenFontDownload {
 public:
  virtual ~ScreenFontDownload() = default;
  virtual bool loaded() const = 0;
  // 0 to 1 while a download runs, none otherwise.
  virtual std::optional<double> progress() const = 0;
  // Loads the cache, else downloads (not in offline mode). Never fails.
  virtual QCoro::Task<> ensureDownloaded() = 0;
  // `onChange` runs whenever the face arrives or goes, for as long as `receiver` lives.
  virtual void whenLoadedChanged(QObject* receiver, std::function<void()> onChange) = 0;
  // `onProgress` runs with every new progress value, for as long as `receiver` lives.
  virtual void whenProgressChanged(QObject* receiver,
                                   std::function<void(std::optional<double>)> onProgress) = 0;
};
