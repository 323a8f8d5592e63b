/*
 * Hands the arguments, without the program name, to the mode table and returns its status.
 */
#include <iostream>

#include "app/kavelo/opdrachtregel.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> argumenten(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kavelo::app::Voer(argumenten, {std::cout, std::cerr}, kavelo::app::Standen());
}
