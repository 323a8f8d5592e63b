// The interface of the loader's test module (proefmoduul.cpp), built into
// kavelo_kern_test as bytes.
#pragma once

#include <string>
#include <string_view>

namespace kavelo::kern {

inline constexpr int kProefVersie = 3;

class Proef {
 public:
  virtual ~Proef() = default;
  virtual std::string Groet(const std::string& wie) const = 0;
};

// The factory the module exports as kavelo_maak_proef.
using MaakProef = Proef*(const char* voorvoegsel);

// The module's bytes.
std::string_view ProefModuul();

}  // namespace kavelo::kern
