// The application's window `main`, as commands and the deep-link listener see it. Every
// request may come from any thread; the shell performs it on its main thread.
#pragma once

namespace orvelle {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
};

}  // namespace orvelle
