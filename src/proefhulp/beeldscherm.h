// A display that is named but not there, for tests of what the program does
// when GTK is loaded and finds no display: DISPLAY names a display no X
// server answers, WAYLAND_DISPLAY is unset, and both are as they were again
// at the end of the scope.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace kavelo::proefhulp {

class GeenBeeldscherm {
 public:
  GeenBeeldscherm() : x_(lees("DISPLAY")), wayland_(lees("WAYLAND_DISPLAY")) {
    ::setenv("DISPLAY", ":4711", 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  GeenBeeldscherm(const GeenBeeldscherm&) = delete;
  GeenBeeldscherm& operator=(const GeenBeeldscherm&) = delete;
  ~GeenBeeldscherm() {
    zet("DISPLAY", x_);
    zet("WAYLAND_DISPLAY", wayland_);
  }

 private:
  static std::optional<std::string> lees(const char* naam) {
    const char* w = ::getenv(naam);
    return w ? std::optional<std::string>(w) : std::nullopt;
  }
  static void zet(const char* naam, const std::optional<std::string>& w) {
    if (w)
      ::setenv(naam, w->c_str(), 1);
    else
      ::unsetenv(naam);
  }

  const std::optional<std::string> x_;
  const std::optional<std::string> wayland_;
};

}  // namespace kavelo::proefhulp
